// The outside decoders: the ffmpeg command, GStreamer's gst-launch-1.0 and headless Chromium, each run
// as its own program on the file as written.
#include "outside_decoders.h"

#include "cli_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

// The first value ffprobe gives for `entries` of the file's first stream of `kind` ("v" or "a"), or "".
std::string Probe(const fs::path& file, const std::string& entries, const std::string& kind = "v") {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries", entries, "-of",
	                                    "default=nw=1:nk=1", file.string()});
	return r.out.substr(0, r.out.find('\n'));
}

// Decodes the video and the sound; the video frames are counted at the sink named "frames", which -v
// makes print one "chain" line per buffer. The sound's branch is there only when the file has sound: a
// sink that never receives a buffer holds the pipeline back forever.
void ExpectGStreamerDecodes(const fs::path& file, int frames) {
	// Each argument is one element or property of the description (gst-launch-1.0 escapes the spaces in
	// it), so the file's name needs no quoting; a hang is cut short.
	std::vector<std::string> argv = {"timeout", "--kill-after=10", "300", "gst-launch-1.0", "-v", "filesrc", "location=" + file.string(),
	                                 "!", "decodebin", "name=d", "d.", "!", "video/x-raw", "!", "queue", "!", "fakesink", "name=frames",
	                                 "silent=false", "sync=false"};
	if (!Probe(file, "stream=codec_name", "a").empty()) {
		argv.insert(argv.end(), {"d.", "!", "audio/x-raw", "!", "queue", "!", "fakesink", "sync=false"});
	}
	const CommandResult r = RunProgram(argv);
	// GStreamer 1.22's QuickTime demuxer knows no DNxHR tag (FFmpeg's own DNxHR .mov does not play
	// either): for such a file GStreamer may only say that, until a later GStreamer plays it.
	const std::string tag = Probe(file, "stream=codec_tag_string");
	if (tag == "AVdh" && r.exit_code != 0) {
		EXPECT_NE(r.err.find("Missing decoder: video/x-gst-fourcc-AVdh"), std::string::npos) << "GStreamer on " << file << ": " << r.err;
		return;
	}
	EXPECT_EQ(r.exit_code, 0) << "GStreamer cannot decode " << file << ": " << r.err;
	EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << "GStreamer warns on " << file << ": " << r.err;
	EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << "GStreamer warns on " << file;
	int chained = 0;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);) {
		if (line.find("/GstFakeSink:frames:") != std::string::npos && line.find("chain") != std::string::npos) ++chained;
	}
	EXPECT_EQ(chained, frames) << "video frames GStreamer decoded from " << file;
}

// A file URL, every byte but the unreserved ones and '/' percent-encoded, so that it is also a plain
// JavaScript string body.
std::string FileUrl(const fs::path& file) {
	std::string url = "file://";
	for (const unsigned char c : fs::absolute(file).string()) {
		if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
			url += char(c);
		} else {
			char escaped[4];
			std::snprintf(escaped, sizeof escaped, "%%%02X", c);
			url += escaped;
		}
	}
	return url;
}

bool OnPath(const std::string& program) {
	const char* path = std::getenv("PATH");
	std::istringstream folders(path ? path : "");
	for (std::string folder; std::getline(folders, folder, ':');) {
		if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
	}
	return false;
}

// The page plays the files one after another and reports each through console.log as
// "tilvane-play <index> ended|error|stalled <detail>", then "tilvane-play done", and closes the
// browser. A file that neither ends nor fails within its time at 4x and a margin is "stalled".
std::string PlayerPage(const std::vector<std::string>& urls) {
	std::string list;
	for (const std::string& url : urls) list += (list.empty() ? "\"" : ", \"") + url + "\"";
	return R"(<!doctype html>
<html><body><script>
const files = [)" + list + R"(];
const say = text => console.log("tilvane-play " + text);
function play(i) {
  if (i === files.length) { say("done"); window.close(); return; }
  const v = document.createElement("video");
  let finished = false, stall = null;
  const next = text => {
    if (finished) return;
    finished = true;
    clearTimeout(stall);
    say(i + " " + text);
    v.remove();
    play(i + 1);
  };
  v.muted = true;
  v.defaultPlaybackRate = 4;
  v.onloadedmetadata = () => {
    v.playbackRate = 4;
    stall = setTimeout(() => next("stalled at " + v.currentTime + " of " + v.duration), (v.duration / 4 + 15) * 1000);
  };
  v.onended = () => {
    const q = v.getVideoPlaybackQuality();
    next("ended at " + v.currentTime + " of " + v.duration + ", " + q.totalVideoFrames + " frames decoded");
  };
  v.onerror = () => next("error " + (v.error ? v.error.code + " " + v.error.message : "unknown"));
  v.src = files[i];
  document.body.appendChild(v);
  v.play().catch(() => {});
}
play(0);
</script></body></html>
)";
}

}  // namespace

void OutsideDecoders::Check(const fs::path& file, int frames) {
	SCOPED_TRACE("outside decoders on " + file.string());
	const CommandResult ffmpeg = RunProgram({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"});
	EXPECT_EQ(ffmpeg.exit_code, 0) << "the ffmpeg command cannot decode " << file;
	EXPECT_EQ(ffmpeg.err, "") << "the ffmpeg command on " << file;
	ExpectGStreamerDecodes(file, frames);
	if (file.extension() == ".mp4" && Probe(file, "stream=codec_name") == "h264") for_chromium_.push_back(file);
}

void OutsideDecoders::PlayInChromium(const fs::path& folder) {
	if (for_chromium_.empty()) return;
	ASSERT_TRUE(OnPath("chromium")) << "Debian's chromium is not on PATH (scripts/setup.sh installs it)";
	std::vector<std::string> urls;
	double seconds = 30;  // the browser's start and end, and a margin per file below
	for (const fs::path& file : for_chromium_) {
		urls.push_back(FileUrl(file));
		seconds += std::atof(Probe(file, "format=duration").c_str()) / 4 + 20;
	}
	const fs::path page = folder / "outside-decoders-play.html", profile = folder / "outside-decoders-chromium";
	WriteBytes(page, PlayerPage(urls));
	fs::remove_all(profile);
	std::vector<std::string> argv = {"timeout", "--kill-after=10", std::to_string(int(seconds)), "chromium", "--headless=new", "--disable-gpu",
	                                 "--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr", "--no-first-run",
	                                 "--disable-dev-shm-usage", "--user-data-dir=" + profile.string()};
	// Chromium's sandbox refuses to start as root.
	if (geteuid() == 0) argv.push_back("--no-sandbox");
	argv.push_back(FileUrl(page));
	const CommandResult r = RunProgram(argv);
	fs::remove_all(profile);

	// Console lines read [...:INFO:CONSOLE:N] "tilvane-play ...", source: ...
	std::map<size_t, std::string> results;
	bool done = false;
	std::istringstream lines(r.err);
	for (std::string line; std::getline(lines, line);) {
		const size_t at = line.find("\"tilvane-play ");
		if (at == std::string::npos) continue;
		const std::string text = line.substr(at + 14, line.find('"', at + 14) - (at + 14));
		if (text == "done") {
			done = true;
			continue;
		}
		const size_t space = text.find(' ');
		results[size_t(std::atoi(text.substr(0, space).c_str()))] = text.substr(space + 1);
	}
	EXPECT_TRUE(done) << "Chromium did not play the files to the end (exit " << r.exit_code << "): "
	                  << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
	for (size_t i = 0; i < for_chromium_.size(); ++i) {
		const std::string& result = results[i];
		EXPECT_EQ(result.rfind("ended", 0), 0u) << "Chromium on " << for_chromium_[i] << ": " << (result.empty() ? "no result" : result);
	}
	for_chromium_.clear();
}

}  // namespace tilvane::clitest
