// Output files that appear only when complete: each is written to a temporary file in the folder it
// belongs to and renamed into place, so an existing file is replaced only by a complete new one.
#pragma once

#include <string>

namespace tilvane::engine {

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
