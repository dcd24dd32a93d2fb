tilvane-render: cannot load the effect module: '/nonexistent': cannot load module: /nonexistent: cannot open shared object file: No such file or directory
