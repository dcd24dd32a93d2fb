// tilvane-render under hostile files and arguments: damaged and lying PNG and OpenEXR headers,
// images of no pixels, output that does not fit on the disk, names a shell would expand. Each
// failure must be one line naming the file, a non-zero exit, no new file in the output folder,
// and an existing output left as it was; nothing may allocate what a header merely claims.
#include "../cli/cli_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

struct LimitedRun {
	int exit_code = -1;  // -1 when the command died by a signal
	int signal = 0;
	std::string err;
	long max_rss_kib = 0;
};

// Runs the command with stdin and stdout on /dev/null and, when `file_size_limit` is given, a limit
// on the size of any file it writes (with SIGXFSZ ignored, so a write past it fails with EFBIG as
// on a full disk instead of killing the process); `address_space_limit` limits its memory.
LimitedRun RunLimited(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY,
                      rlim_t address_space_limit = RLIM_INFINITY) {
	std::vector<std::string> all = {TILVANE_RENDER_PATH};
	all.insert(all.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (std::string& a : all) argv.push_back(a.data());
	argv.push_back(nullptr);

	int pipe_fds[2];
	if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
	const pid_t pid = fork();
	if (pid == 0) {
		const int null_fd = open("/dev/null", O_RDWR);
		dup2(null_fd, 0);
		dup2(null_fd, 1);
		dup2(pipe_fds[1], 2);
		if (file_size_limit != RLIM_INFINITY) {
			const struct rlimit limit = {file_size_limit, file_size_limit};
			setrlimit(RLIMIT_FSIZE, &limit);
			signal(SIGXFSZ, SIG_IGN);
		}
		if (address_space_limit != RLIM_INFINITY) {
			const struct rlimit limit = {address_space_limit, address_space_limit};
			setrlimit(RLIMIT_AS, &limit);
		}
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(pipe_fds[1]);
	LimitedRun run;
	char buffer[4096];
	for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, size_t(n));
	close(pipe_fds[0]);
	int status = 0;
	struct rusage usage = {};
	if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
		if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
		if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
		run.max_rss_kib = usage.ru_maxrss;
	}
	return run;
}

// ---- PNG files built chunk by chunk --------------------------------------------------------------

std::string Be32(uint32_t v) {
	return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const char* type, const std::string& data) {
	const std::string body = std::string(type, 4) + data;
	const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
	return Be32(uint32_t(data.size())) + body + Be32(uint32_t(crc));
}

const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

std::string Ihdr(uint32_t width, uint32_t height) {
	return Chunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x06\x00\x00\x00", 5));  // RGBA 8
}

std::string Deflate(const std::string& raw) {
	uLongf size = compressBound(uLong(raw.size()));
	std::string out(size, '\0');
	compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
	out.resize(size);
	return out;
}

// A valid 4 x 4 RGBA image: each row a filter byte and 16 sample bytes.
std::string SmallPng() {
	std::string raw;
	for (int y = 0; y < 4; ++y) raw += '\0' + std::string(16, char(0x80 + y));
	return PNG_SIGNATURE + Ihdr(4, 4) + Chunk("IDAT", Deflate(raw)) + Chunk("IEND", "");
}

// ---- OpenEXR files written by the library, then altered -----------------------------------------

std::string GoodExr(const fs::path& folder) {
	TestImage image;
	image.width = 24;
	image.height = 16;
	for (int i = 0; i < image.width * image.height * 4; ++i) image.rgba_f.push_back(float(i % 97) / 97);
	WriteFloatExr(folder / "source.exr", image);
	return ReadBytes(folder / "source.exr");
}

// The header's dataWindow (and displayWindow) attribute value: four int32, little-endian, after
// "<name>\0box2i\0" and the 4-byte size.
std::string WithWindow(std::string exr, const char* attribute, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
	const std::string key = std::string(attribute) + '\0' + "box2i" + '\0';
	const size_t at = exr.find(key);
	if (at == std::string::npos) return {};
	const int32_t box[4] = {x0, y0, x1, y1};
	std::memcpy(exr.data() + at + key.size() + 4, box, sizeof box);
	return exr;
}

std::string WithBothWindows(const std::string& exr, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
	return WithWindow(WithWindow(exr, "dataWindow", x0, y0, x1, y1), "displayWindow", x0, y0, x1, y1);
}

class CliHostile : public ::testing::Test {
protected:
	void SetUp() override {
		dir_ = MakeScratchFolder(ScratchName());
		fs::create_directory(dir_ / "out");
	}
	fs::path In(const std::string& name) const { return dir_ / name; }
	std::string Out(const char* name = "x.png") const { return (dir_ / "out" / name).string(); }

	// The command fails with `exit_code` and one line naming `named` that contains `reason`, while
	// the output folder still holds exactly the old output.
	void ExpectCleanFailure(const LimitedRun& r, int exit_code, const std::string& named, const std::string& reason,
	                        const fs::path& out_folder, const std::string& old_name) {
		EXPECT_EQ(r.signal, 0) << r.err;
		EXPECT_EQ(r.exit_code, exit_code) << r.err;
		EXPECT_NE(r.err.find("'" + named + "'"), std::string::npos) << "message: " << r.err;
		EXPECT_NE(r.err.find(reason), std::string::npos) << "message: " << r.err;
		EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
		EXPECT_EQ(ListFolder(out_folder), std::vector<std::string>{old_name});
		EXPECT_EQ(ReadBytes(out_folder / old_name), "old");
	}

	fs::path dir_;
};

TEST_F(CliHostile, DamagedAndLyingFilesFailCleanly) {
	const std::string png = SmallPng();
	const std::string exr = GoodExr(dir_);

	struct FileCase {
		const char* name;
		std::string bytes;
		const char* reason;  // a part of the message
	};
	std::string flipped_pixels = exr;
	for (size_t i = exr.size() / 2; i < exr.size(); i += 5) flipped_pixels[i] = char(flipped_pixels[i] ^ 0xA5);
	std::string bad_compression = exr;
	// The one-byte value of "compression\0compression\0", after its 4-byte size: no such method.
	const std::string compression = std::string("compression") + '\0' + "compression" + '\0';
	const size_t method = exr.find(compression);
	if (method != std::string::npos) bad_compression[method + compression.size() + 4] = '\xEE';

	const FileCase cases[] = {
	    {"signature.png", PNG_SIGNATURE, "truncated"},
	    {"half-header.png", (PNG_SIGNATURE + Ihdr(4, 4)).substr(0, 20), "truncated"},
	    {"claims-100000.png", PNG_SIGNATURE + Ihdr(100000, 100000) + Chunk("IDAT", Deflate(std::string(64, '\0'))) + Chunk("IEND", ""),
	     "100000x100000"},
	    // 69 bytes cannot inflate to 3.6 GB of samples: refused from the header, at once.
	    {"claims-30000.png", PNG_SIGNATURE + Ihdr(30000, 30000) + Chunk("IDAT", Deflate(std::string(64, '\0'))) + Chunk("IEND", ""),
	     "the header claims 30000x30000 pixels, more than the file's 69 bytes can hold"},
	    {"zero-width.png", PNG_SIGNATURE + Ihdr(0, 4) + Chunk("IDAT", Deflate("")) + Chunk("IEND", ""), "not a valid PNG image"},
	    {"zero-size.png", PNG_SIGNATURE + Ihdr(0, 0) + Chunk("IDAT", Deflate("")) + Chunk("IEND", ""), "not a valid PNG image"},
	    {"bad-crc.png", png.substr(0, 29) + char(png[29] ^ 0x01) + png.substr(30), "CRC"},
	    {"garbage-idat.png", PNG_SIGNATURE + Ihdr(4, 4) + Chunk("IDAT", std::string(40, '\x5a')) + Chunk("IEND", ""), "corrupt PNG data"},
	    {"no-idat.png", PNG_SIGNATURE + Ihdr(4, 4) + Chunk("IEND", ""), "not a valid PNG image"},
	    {"magic.exr", exr.substr(0, 4), "not a readable OpenEXR image"},
	    {"truncated-header.exr", exr.substr(0, 40), "not a readable OpenEXR image"},
	    // The library finds the line offsets missing before the size is looked at.
	    {"claims-100000.exr", WithBothWindows(exr, 0, 0, 99999, 99999), "not a readable OpenEXR image"},
	    {"claims-whole-range.exr", WithBothWindows(exr, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), "not a readable OpenEXR image"},
	    {"zero-size.exr", WithBothWindows(exr, 0, 0, -1, -1), "not a readable OpenEXR image"},
	    {"bad-compression.exr", bad_compression, "not a readable OpenEXR image"},
	    {"flipped-pixels.exr", flipped_pixels, "not a readable OpenEXR image"},
	};
	for (const FileCase& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_FALSE(c.bytes.empty());
		WriteBytes(In(c.name), c.bytes);
		WriteBytes(Out(), "old");
		const LimitedRun r = RunLimited({"--input", In(c.name).string(), "--output", Out(), "--completion", "0.5"});
		ExpectCleanFailure(r, 1, In(c.name).string(), c.reason, dir_ / "out", "x.png");
		// What a header claims is never allocated: 100000 x 100000 pixels would be 40 GB and more.
		EXPECT_LT(r.max_rss_kib, 1024L * 1024) << "peak resident KiB";
	}
	// The damage above is what fails: the same files undamaged render.
	WriteBytes(In("small.png"), png);
	EXPECT_EQ(RunLimited({"--input", In("small.png").string(), "--output", Out("png.png")}).exit_code, 0);
	EXPECT_EQ(RunLimited({"--input", (dir_ / "source.exr").string(), "--output", Out("exr.exr")}).exit_code, 0);
}

// A picture within the size limit whose samples cannot be allocated under the process's memory
// limit: one line naming the file and the size, before any output. (The sanitizers reserve more
// address space than the limit leaves.)
TEST_F(CliHostile, PictureBeyondTheMemoryLimitIsNamed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "a limit on the address space does not apply under the sanitizers";
#endif
	// 20000 x 20000 RGBA (1.6 GB of samples); a private chunk makes the file large enough to hold them.
	const std::string padding = Chunk("prVt", std::string(1600000, '\0'));
	WriteBytes(In("huge.png"), PNG_SIGNATURE + Ihdr(20000, 20000) + padding + Chunk("IDAT", Deflate(std::string(64, '\0'))) + Chunk("IEND", ""));
	WriteBytes(Out(), "old");
	const LimitedRun r = RunLimited({"--input", In("huge.png").string(), "--output", Out(), "--threads", "1"}, RLIM_INFINITY, 1024ul << 20);
	ExpectCleanFailure(r, 1, In("huge.png").string(), "cannot allocate memory for the 20000x20000 picture (1526 MiB)", dir_ / "out", "x.png");
}

// A video whose container claims a frame far beyond the limit (the picture itself is 300 pixels
// wide) is refused from the header, before the decoder allocates a frame.
TEST_F(CliHostile, LyingVideoHeaderIsRefusedBeforeAllocation) {
	const std::string made = (dir_ / "w300.mkv").string();
	const CommandResult ffmpeg = RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
	                                         "testsrc2=s=300x36:r=25", "-frames:v", "2", "-c:v", "ffv1", made});
	ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.err;
	std::string bytes = ReadBytes(made);
	// Matroska's PixelWidth element: ID 0xB0, a two-byte size marker, 300.
	const std::string width_300 = {'\xB0', '\x82', '\x01', '\x2C'};
	const size_t at = bytes.find(width_300);
	ASSERT_NE(at, std::string::npos);
	bytes.replace(at, 4, std::string{'\xB0', '\x82', '\xEA', '\x60'});  // 60000
	WriteBytes(In("w60000.mkv"), bytes);
	WriteBytes(Out(), "old");
	const LimitedRun r = RunLimited({"--input", In("w60000.mkv").string(), "--output", Out()});
	ExpectCleanFailure(r, 1, In("w60000.mkv").string(), "the video is 60000x36 pixels; a layer may be at most 30000", dir_ / "out", "x.png");
	EXPECT_LT(r.max_rss_kib, 256L * 1024) << "peak resident KiB";
}

// A 16 KiB tmpfs on `folder` while it lives, where the process may mount one (as root).
struct SmallTmpfs {
	explicit SmallTmpfs(const fs::path& folder) : folder(folder) {
		mounted = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
	}
	~SmallTmpfs() {
		if (mounted) umount2(folder.c_str(), MNT_DETACH);
	}
	SmallTmpfs(const SmallTmpfs&) = delete;
	SmallTmpfs& operator=(const SmallTmpfs&) = delete;
	fs::path folder;
	bool mounted = false;
};

// A full disk: a small tmpfs where the test may mount one (as root), and in any case a limit on
// the file size; each output kind must fail with the system's reason and leave nothing behind.
TEST_F(CliHostile, FullDiskLeavesTheOldOutputAndNoPartialFile) {
	struct Output {
		const char* name;
		std::vector<std::string> args;
	};
	const Output outputs[] = {
	    {"x.png", {"--output"}},
	    {"x.exr", {"--output"}},
	    {"x.png", {"--contact-sheet"}},
	    {"x.mov", {"--output"}},
	    {"x.mkv", {"--output"}},
	};
	const fs::path tmpfs = dir_ / "tmpfs";
	fs::create_directory(tmpfs);
	const SmallTmpfs disk(tmpfs);
	const bool mounted = disk.mounted;
	if (!mounted) std::fprintf(stderr, "note: no tmpfs could be mounted; the file size limit stands in for it\n");

	for (const Output& o : outputs) {
		for (bool on_tmpfs : {true, false}) {
			if (on_tmpfs && !mounted) continue;
			SCOPED_TRACE(std::string(o.name) + " " + o.args[0] + (on_tmpfs ? " on tmpfs" : " with a file size limit"));
			const fs::path folder = on_tmpfs ? tmpfs : dir_ / "out";
			for (const char* name : {"x.png", "x.exr", "x.mov", "x.mkv"}) fs::remove_all(folder / name);
			WriteBytes(folder / o.name, "old");
			// The card's fine detail keeps a 256 x 256 frame far above 16 KiB in either format.
			std::vector<std::string> args = {"--size", "256x256", "--completion", "0.5"};
			args.push_back(o.args[0]);
			args.push_back((folder / o.name).string());
			const LimitedRun r = RunLimited(args, on_tmpfs ? RLIM_INFINITY : 16 * 1024);
			ExpectCleanFailure(r, 1, (folder / o.name).string(), on_tmpfs ? strerror(ENOSPC) : strerror(EFBIG),
			                   folder, o.name);
		}
	}
}

// Arguments that a careless script or a hostile caller might pass: the command treats every one as
// data, never as something to run or as a different request.
TEST_F(CliHostile, ArgumentsAreDataNotCommands) {
	// Shell syntax and control characters in a name are just characters of that name.
	const std::string odd = Out("$(touch pwned);`touch pwned2`\n*.png");
	const LimitedRun made = RunLimited({"--size", "8x8", "--output", odd});
	EXPECT_EQ(made.exit_code, 0) << made.err;
	EXPECT_TRUE(fs::exists(odd));
	EXPECT_FALSE(fs::exists(dir_ / "out" / "pwned") || fs::exists("pwned") || fs::exists("pwned2"));
	fs::remove(odd);

	struct ArgCase {
		std::vector<std::string> args;
		int exit_code;
		const char* message;
	};
	const std::string too_long = Out((std::string(300, 'n') + ".png").c_str());
	const ArgCase cases[] = {
	    {{"--input", "", "--output", Out()}, 2, "--input"},  // an unset variable is not the built-in card
	    {{"--size", "8x8", "--output", ""}, 2, ""},
	    {{"--size", "8x8", "--completion", "nan", "--output", Out()}, 2, "--completion"},
	    {{"--size", "8x8", "--rotation", "1e400", "--output", Out()}, 2, "--rotation"},
	    {{"--size", "8x8", "--center", "1e300,0", "--output", Out()}, 2, "--center"},
	    {{"--size", "8x8", "--threads", "99999999999999999999", "--output", Out()}, 2, "--threads"},
	    {{"--size", "8x8", "--pixel-aspect", "1:0", "--output", Out()}, 2, "--pixel-aspect"},
	    {{"--size", "8x8", "--pixel-aspect", "-2147483648:1", "--output", Out()}, 2, "--pixel-aspect"},
	    {{"--size", "99999999999x8", "--output", Out()}, 2, "--size"},
	    {{"--size", "8x8", "--output", too_long}, 1, "File name too long"},
	};
	for (const ArgCase& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		WriteBytes(Out(), "old");
		const LimitedRun r = RunLimited(c.args);
		EXPECT_EQ(r.signal, 0);
		EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{"x.png"});
		EXPECT_EQ(ReadBytes(Out()), "old");
	}
}

}  // namespace
}  // namespace tilvane::clitest
