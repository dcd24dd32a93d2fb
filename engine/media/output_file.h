// Output files that appear only when complete: each is written to a temporary file in the folder it
// belongs to and renamed into place, so an existing file is replaced only by a complete new one.
#pragma once

#include <string>
#include <vector>

namespace tilvane::engine {

// A clip's files as the job reads them, under the name messages give the clip ("clip A").
struct ReadFiles {
	std::string clip;
	std::vector<std::string> files;
};

// A UsageError naming the output when one of `outputs` is a file one of the clips reads: under the
// same name, through a symbolic link, or as another name of the same file (its device and inode),
// so that a source is never replaced by what is rendered from it. Outputs that do not exist yet
// are no clip's. Nothing is opened.
void RefuseOutputsOverInputs(const std::vector<std::string>& outputs, const std::vector<ReadFiles>& inputs);

// Fails with a RunError naming the file when its folder is missing, not a folder or not writable
// (found by creating and removing a temporary file there), so that nothing is rendered in vain.
void ProbeOutputFolder(const std::string& path);

// One output being written. The writer fills temp_path(); Commit() renames it onto the final path.
// A StagedFile destroyed without Commit() removes its temporary file, as does an interrupt signal.
// Several may be open at once, on different threads.
class StagedFile {
public:
	explicit StagedFile(std::string path);
	~StagedFile();
	StagedFile(const StagedFile&) = delete;
	StagedFile& operator=(const StagedFile&) = delete;

	const std::string& path() const { return path_; }
	const std::string& temp_path() const { return temp_path_; }
	void Commit();

private:
	std::string path_;
	std::string temp_path_;
	bool committed_ = false;
	int slot_ = -1;  // of the interrupt handler's table of files to remove
};

// Removes a staged temporary file on SIGINT, SIGTERM and SIGHUP before the signal ends the process.
void InstallInterruptCleanup();

}  // namespace tilvane::engine
