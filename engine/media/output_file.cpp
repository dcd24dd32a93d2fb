// Staged output files: a temporary file beside the target, renamed into place when complete.
#include "engine/media/output_file.h"

#include "engine/errors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::engine {
namespace {

// The temporary files being written, for the signal handler: several frames are written at once.
// A slot holds a name the StagedFile owns, or null; the handler only reads the slots, and a
// lock-free atomic pointer is safe to read in a signal handler.
constexpr size_t MEDIA_STAGED_SLOTS = 256;
std::atomic<const char*> g_staged[MEDIA_STAGED_SLOTS];
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void RemoveStagedOnSignal(int sig) {
	for (std::atomic<const char*>& slot : g_staged) {
		if (const char* name = slot.load()) unlink(name);
	}
	std::signal(sig, SIG_DFL);
	std::raise(sig);
}

// The slot now holding `name`, or -1 when every slot is taken (more files than the pipeline ever
// has in flight; the file is then only removed by its destructor).
int Register(const char* name) {
	for (size_t i = 0; i < MEDIA_STAGED_SLOTS; ++i) {
		const char* none = nullptr;
		if (g_staged[i].compare_exchange_strong(none, name)) return int(i);
	}
	return -1;
}

void Unregister(int slot) {
	if (slot >= 0) g_staged[size_t(slot)].store(nullptr);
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

void RefuseOutputsOverInputs(const std::vector<std::string>& outputs, const std::vector<ReadFiles>& inputs) {
	struct Identity {
		dev_t device;
		ino_t inode;
		const ReadFiles* clip;
		const std::string* file;
	};
	std::vector<Identity> read;
	for (const ReadFiles& clip : inputs) {
		for (const std::string& file : clip.files) {
			struct stat st;
			if (stat(file.c_str(), &st) == 0) read.push_back({st.st_dev, st.st_ino, &clip, &file});
		}
	}
	if (read.empty()) return;
	for (const std::string& output : outputs) {
		struct stat st;
		if (stat(output.c_str(), &st) != 0) continue;
		for (const Identity& in : read) {
			if (in.device != st.st_dev || in.inode != st.st_ino) continue;
			const std::string which = *in.file == output ? "" : " " + QuotePath(*in.file);
			throw UsageError(FileMessage(output, "the output is " + in.clip->clip + "'s file" + which +
			                                         "; writing it would replace the clip, so give the output another name"),
			                 Setting::OUTPUT, output);
		}
	}
}

void ProbeOutputFolder(const std::string& path) {
	if (path.empty()) throw UsageError("an output name is empty");
	if (std::filesystem::path(path).filename().empty()) {
		throw FileError(path, "names a folder, not a file");
	}
	int err = 0;
	const std::string temp = CreateTemp(path, err);
	if (temp.empty()) throw FileError(path, FolderReason(FolderOf(path), err));
	unlink(temp.c_str());
}

StagedFile::StagedFile(std::string path) : path_(std::move(path)) {
	int err = 0;
	temp_path_ = CreateTemp(path_, err);
	if (temp_path_.empty()) throw FileError(path_, FolderReason(FolderOf(path_), err));
	slot_ = Register(temp_path_.c_str());
}

StagedFile::~StagedFile() {
	Unregister(slot_);
	if (!committed_) unlink(temp_path_.c_str());
}

void StagedFile::Commit() {
	if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
		const int err = errno;
		throw FileError(path_, std::string("cannot replace it: ") + std::strerror(err));
	}
	committed_ = true;
	Unregister(slot_);
	slot_ = -1;
}

void InstallInterruptCleanup() {
	for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveStagedOnSignal);
}

}  // namespace tilvane::engine
