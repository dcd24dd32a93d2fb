// Staged output files: a temporary file beside the target, renamed into place when complete.
#include "output_file.h"

#include "errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::cli {
namespace {

// The temporary file being written, for the signal handler; empty when there is none. One output
// is staged at a time, and the handler only reads the buffer, so a plain array suffices.
char g_staged_temp[4096];
volatile std::sig_atomic_t g_staged_active = 0;

extern "C" void RemoveStagedOnSignal(int sig) {
	if (g_staged_active) unlink(g_staged_temp);
	std::signal(sig, SIG_DFL);
	std::raise(sig);
}

std::string FolderOf(const std::string& path) {
	const std::filesystem::path parent = std::filesystem::path(path).parent_path();
	return parent.empty() ? std::string(".") : parent.string();
}

std::string FolderReason(const std::string& folder, int err) {
	switch (err) {
		case ENOENT: return "folder " + QuotePath(folder) + " does not exist";
		case ENOTDIR: return QuotePath(folder) + " is not a folder";
		case EACCES:
		case EPERM:
		case EROFS: return "folder " + QuotePath(folder) + " is not writable (" + std::strerror(err) + ")";
		default: return std::string("cannot create a file in folder ") + QuotePath(folder) + ": " + std::strerror(err);
	}
}

// Creates an empty temporary file in the target's folder and returns its name, or sets err.
std::string CreateTemp(const std::string& path, int& err) {
	const std::filesystem::path target(path);
	std::string name = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
	const int fd = mkstemp(name.data());
	if (fd < 0) {
		err = errno;
		return {};
	}
	// mkstemp makes the file private; a finished output gets the usual mode, or the mode of the
	// file it replaces.
	struct stat existing;
	mode_t mode;
	if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
		mode = existing.st_mode & 07777;
	} else {
		const mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	fchmod(fd, mode);
	close(fd);
	err = 0;
	return name;
}

}  // namespace

void ProbeOutputFolder(const std::string& path) {
	if (path.empty()) throw UsageError("an output name is empty");
	if (std::filesystem::path(path).filename().empty()) {
		throw RunError(FileMessage(path, "names a folder, not a file"));
	}
	int err = 0;
	const std::string temp = CreateTemp(path, err);
	if (temp.empty()) throw RunError(FileMessage(path, FolderReason(FolderOf(path), err)));
	unlink(temp.c_str());
}

StagedFile::StagedFile(std::string path) : path_(std::move(path)) {
	int err = 0;
	temp_path_ = CreateTemp(path_, err);
	if (temp_path_.empty()) throw RunError(FileMessage(path_, FolderReason(FolderOf(path_), err)));
	if (temp_path_.size() < sizeof g_staged_temp) {
		std::memcpy(g_staged_temp, temp_path_.c_str(), temp_path_.size() + 1);
		g_staged_active = 1;
	}
}

StagedFile::~StagedFile() {
	g_staged_active = 0;
	if (!committed_) unlink(temp_path_.c_str());
}

void StagedFile::Commit() {
	if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
		const int err = errno;
		throw RunError(FileMessage(path_, std::string("cannot replace it: ") + std::strerror(err)));
	}
	committed_ = true;
	g_staged_active = 0;
}

void InstallInterruptCleanup() {
	for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveStagedOnSignal);
}

}  // namespace tilvane::cli
