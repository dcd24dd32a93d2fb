// Running the command and the tests' own PNG and EXR access.
#include "cli_support.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Child processes are spawned directly, with their output captured in temporary files, and images
// move between disk and TestImage through libpng and OpenEXR. RunRender and Ffmpeg both go through
// RunProgram, and WriteRgbaPng packs its samples into rows for WriteRawPng. A program that cannot
// be started is reported in CommandResult, while Ffmpeg, the PNG functions and a missing EXR
// channel throw std::runtime_error.
extern char** environ;

namespace tilvane::clitest {
namespace {

std::string Slurp(int fd) {
	std::string text;
	// The child wrote through a duplicate of this descriptor, which shares its file offset, so
	// reading must first go back from the end to the start.
	lseek(fd, 0, SEEK_SET);
	char buffer[4096];
	ssize_t n;
	while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
	return text;
}

int TempFile() {
	char name[] = "/tmp/tilvane-cli-test-XXXXXX";
	const int fd = mkstemp(name);
	if (fd < 0) throw std::runtime_error("mkstemp failed");
	// With its name gone, the file lasts only while a descriptor is open, so closing it is the
	// whole cleanup.
	unlink(name);
	return fd;
}

// Owns the FILE for one function's scope; libpng only borrows it and does not close it.
struct PngFile {
	FILE* file;
	explicit PngFile(const std::filesystem::path& path, const char* mode) : file(std::fopen(path.c_str(), mode)) {
		if (!file) throw std::runtime_error("cannot open " + path.string());
	}
	~PngFile() { std::fclose(file); }
};

}  // namespace

CommandResult RunRender(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
	std::vector<std::string> all = {TILVANE_RENDER_PATH};
	all.insert(all.end(), args.begin(), args.end());
	return RunProgram(all, cwd);
}

CommandResult RunProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
	// argv needs writable, null-terminated strings. The pointers lead into this copy, so it must
	// not change until the spawn is done.
	std::vector<std::string> all = args;
	std::vector<char*> argv;
	for (std::string& a : all) argv.push_back(a.data());
	argv.push_back(nullptr);

	// Files rather than pipes: the parent waits without reading, and a child filling a pipe would
	// then block for ever.
	const int out = TempFile(), err = TempFile();
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// A program that reads standard input meets end of file instead of waiting on the terminal.
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, out, 1);
	posix_spawn_file_actions_adddup2(&actions, err, 2);
	// Changes folder in the child only; the test process stays where it is.
	if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
	pid_t pid = 0;
	CommandResult result;
	// If the spawn fails, exit_code keeps its initial -1 and both texts stay empty.
	if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
		int status = 0;
		waitpid(pid, &status, 0);
		// A death by signal is given as a shell does: signal 11 becomes 139, distinct from
		// ordinary small exit codes.
		result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	posix_spawn_file_actions_destroy(&actions);
	result.out = Slurp(out);
	result.err = Slurp(err);
	close(out);
	close(err);
	return result;
}

void WriteRawPng(const std::filesystem::path& path, int width, int height, int bit_depth, int color_type,
                 const std::vector<std::vector<uint8_t>>& rows, const std::vector<uint8_t>& palette,
                 const std::vector<uint8_t>& trns) {
	PngFile f(path, "wb");
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// libpng reports an error by jumping back here, where setjmp then returns non-zero.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		throw std::runtime_error("libpng failed writing " + path.string());
	}
	png_init_io(png, f.file);
	png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bit_depth, color_type, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (!palette.empty()) {
		// Only whole triples count: 7 bytes make 2 entries.
		std::vector<png_color> colors(palette.size() / 3);
		for (size_t i = 0; i < colors.size(); ++i) colors[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
		png_set_PLTE(png, info, colors.data(), int(colors.size()));
	}
	if (!trns.empty() && color_type == PNG_COLOR_TYPE_PALETTE) {
		png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
	} else if (!trns.empty()) {
		// The grey value and the red one share trns[0], as libpng picks the field by colour type.
		// Values are single bytes, so a 16-bit key can only be 0 to 255.
		png_color_16 key{};
		key.gray = key.red = trns[0];
		if (trns.size() >= 3) key.green = trns[1], key.blue = trns[2];
		png_set_tRNS(png, info, nullptr, 0, &key);
	}
	png_write_info(png, info);
	// No length is passed, so each row must hold the full packed width: 10 pixels at 1 bit need 2
	// bytes.
	for (const std::vector<uint8_t>& row : rows) png_write_row(png, row.data());
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
}

void WriteRgbaPng(const std::filesystem::path& path, const TestImage& image) {
	std::vector<std::vector<uint8_t>> rows(size_t(image.height));
	for (int y = 0; y < image.height; ++y) {
		for (int i = 0; i < image.width * 4; ++i) {
			const uint16_t v = image.rgba[size_t(y) * image.width * 4 + i];
			// High byte first, as PNG stores it: 0x1234 becomes 0x12, 0x34. At 8 bits only the low
			// byte is written.
			if (image.bits == 16) rows[y].push_back(uint8_t(v >> 8));
			rows[y].push_back(uint8_t(v & 0xff));
		}
	}
	WriteRawPng(path, image.width, image.height, image.bits, PNG_COLOR_TYPE_RGB_ALPHA, rows);
}

TestImage ReadRgbaPng(const std::filesystem::path& path) {
	PngFile f(path, "rb");
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, &info, nullptr);
		throw std::runtime_error("libpng failed reading " + path.string());
	}
	png_init_io(png, f.file);
	png_read_info(png, info);
	TestImage image;
	image.width = int(png_get_image_width(png, info));
	image.height = int(png_get_image_height(png, info));
	image.bits = png_get_bit_depth(png, info);
	// Checked before any row is read, because the loop below takes four samples per pixel.
	if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA) {
		png_destroy_read_struct(&png, &info, nullptr);
		throw std::runtime_error(path.string() + " is not RGBA");
	}
	const size_t row_bytes = png_get_rowbytes(png, info);
	std::vector<uint8_t> row(row_bytes);
	for (int y = 0; y < image.height; ++y) {
		png_read_row(png, row.data(), nullptr);
		for (size_t i = 0; i < size_t(image.width) * 4; ++i) {
			image.rgba.push_back(image.bits == 16 ? uint16_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i]);
		}
	}
	png_destroy_read_struct(&png, &info, nullptr);
	return image;
}

void WriteFloatExr(const std::filesystem::path& path, const TestImage& image) {
	Imf::Header header(image.width, image.height);
	const char* names[4] = {"R", "G", "B", "A"};
	Imf::FrameBuffer frame;
	// Slice wants a non-const pointer, though writing only reads the samples.
	char* base = reinterpret_cast<char*>(const_cast<float*>(image.rgba_f.data()));
	for (int c = 0; c < 4; ++c) {
		header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
		// Channels are interleaved: channel c starts c floats in, the next pixel is 16 bytes on,
		// and the next row of a 64-pixel image 1024 bytes on.
		frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 4 * sizeof(float),
		                                  4 * sizeof(float) * size_t(image.width)));
	}
	Imf::OutputFile out(path.c_str(), header);
	out.setFrameBuffer(frame);
	out.writePixels(image.height);
}

TestImage ReadFloatExr(const std::filesystem::path& path) {
	Imf::InputFile in(path.c_str());
	const Imath::Box2i window = in.header().dataWindow();
	TestImage image;
	// Window bounds are inclusive: 0 to 63 is 64 pixels.
	image.width = window.max.x - window.min.x + 1;
	image.height = window.max.y - window.min.y + 1;
	image.bits = 32;
	image.rgba_f.assign(size_t(image.width) * image.height * 4, -1.0f);
	const char* names[4] = {"R", "G", "B", "A"};
	Imf::FrameBuffer frame;
	for (int c = 0; c < 4; ++c) {
		// OpenEXR would quietly fill an absent channel with a default value, hiding the loss from
		// a test.
		if (!in.header().channels().findChannel(names[c])) throw std::runtime_error(path.string() + " lacks " + names[c]);
		// Make takes the address of the window's first pixel and works out the origin itself, so a
		// window not starting at 0,0 also works.
		frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, image.rgba_f.data() + c, window, 4 * sizeof(float),
		                                        4 * sizeof(float) * size_t(image.width)));
	}
	in.setFrameBuffer(frame);
	in.readPixels(window.min.y, window.max.y);
	return image;
}

std::filesystem::path MakeScratchFolder(const std::string& name) {
	const std::filesystem::path folder = std::filesystem::path(TILVANE_CLI_SCRATCH) / name;
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	return folder;
}

std::string ScratchName() {
	// Null when no test is running, so call this only from a test or its fixture's SetUp.
	const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
	return std::string(info->test_suite_name()) + "." + info->name();
}

std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
	// Directory iteration has no fixed order; sorting lets tests compare against a literal list.
	std::sort(names.begin(), names.end());
	return names;
}

std::string ReadBytes(const std::filesystem::path& path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	// A file that is empty and one that cannot be opened both give an empty string.
	text << in.rdbuf();
	return text.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
	// The temporary stream closes at the end of this statement, so the file can be read back at
	// once.
	std::ofstream(path, std::ios::binary) << bytes;
}

void Ffmpeg(std::vector<std::string> args) {
	// Placed ahead of the caller's arguments; with the log level at error, the exception text
	// below carries just the errors.
	args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
	const CommandResult r = RunProgram(args);
	if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
}

}  // namespace tilvane::clitest
