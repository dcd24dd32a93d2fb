// The parameter sets of streams the ffmpeg command makes: what their SPS says (checked against
// what the command was asked for), the span encoder's options that reproduce an x265 clip's sets,
// an avcC record holding two streams' sets, and a CRA picture made a BLA one.
#include "engine/media/parameter_sets.h"
#include "engine/media/span_options.h"
#include "cli/cli_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::engine {
namespace {

namespace fs = std::filesystem;

struct InputCloser {
	void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

InputPtr Open(const fs::path& file) {
	AVFormatContext* raw = nullptr;
	if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return nullptr;
	InputPtr input(raw);
	if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
	return input;
}

// The first video stream's extradata.
std::string Extradata(const fs::path& file) {
	InputPtr input = Open(file);
	if (!input) return {};
	const AVCodecParameters* p = input->streams[0]->codecpar;
	return std::string(reinterpret_cast<const char*>(p->extradata), size_t(p->extradata_size));
}

// The first video stream's packets, in decode order.
std::vector<std::string> Packets(const fs::path& file) {
	std::vector<std::string> packets;
	InputPtr input = Open(file);
	if (!input) return packets;
	AVPacket* packet = av_packet_alloc();
	while (av_read_frame(input.get(), packet) >= 0) {
		if (packet->stream_index == 0) packets.emplace_back(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
		av_packet_unref(packet);
	}
	av_packet_free(&packet);
	return packets;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class ParameterSetTest : public ::testing::Test {
protected:
	void SetUp() override { dir_ = clitest::MakeScratchFolder(clitest::ScratchName()); }

	// A clip of `frames` frames of `size` at 30000/1001 fps encoded with `encode`.
	fs::path Make(const std::string& name, const std::string& size, int frames, std::vector<std::string> encode) const {
		const fs::path file = dir_ / name;
		std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=30000/1001", "-frames:v", std::to_string(frames)};
		args.insert(args.end(), encode.begin(), encode.end());
		args.push_back(file.string());
		clitest::Ffmpeg(args);
		return file;
	}

	fs::path dir_;
};

TEST_F(ParameterSetTest, SequenceFactsAreWhatTheEncoderWasAsked) {
	struct Case {
		const char* name;
		AVCodecID codec;
		const char* size;
		std::vector<std::string> encode;
		SequenceFacts want;  // the fields checked
	};
	auto facts = [](int profile, int level, int chroma, int bits, int w, int h) {
		SequenceFacts f;
		f.profile = profile;
		f.level = level;
		f.chroma_format = chroma;
		f.luma_bits = f.chroma_bits = bits;
		f.width = w;
		f.height = h;
		f.sar_num = f.sar_den = 1;  // the ffmpeg command hands the encoder square pixels
		return f;
	};
	SequenceFacts phone = facts(100, 40, 1, 8, 320, 240);  // High 4.0, BT.709 full range
	phone.full_range = true;
	phone.colour_description = true;
	phone.primaries = phone.transfer = phone.matrix = 1;
	SequenceFacts cropped = facts(122, 31, 2, 10, 318, 238);  // High 4:2:2 10-bit, 3.1, a cropped size
	cropped.sar_num = 4;
	cropped.sar_den = 3;
	SequenceFacts sited = facts(66, 30, 1, 8, 320, 240);  // Baseline with its chroma siting given
	sited.chroma_location = true;
	sited.chroma_top = 2;
	SequenceFacts hdr = facts(2, 93, 1, 10, 320, 240);  // HEVC Main 10, level 3.1, BT.2020 PQ
	hdr.colour_description = true;
	hdr.primaries = 9;
	hdr.transfer = 16;
	hdr.matrix = 9;
	SequenceFacts rext = facts(4, 60, 3, 8, 318, 240);  // HEVC Rext 4:4:4, level 2, an odd width
	const Case cases[] = {
	    {"phone-like H.264", AV_CODEC_ID_H264, "320x240",
	     {"-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-bf", "2", "-level", "4.0", "-pix_fmt", "yuvj420p", "-color_range", "pc",
	      "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
	     phone},
	    {"H.264 4:2:2 10-bit, cropped", AV_CODEC_ID_H264, "318x238",
	     {"-c:v", "libx264", "-pix_fmt", "yuv422p10le", "-level", "3.1", "-vf", "setsar=4/3"},
	     cropped},
	    {"H.264 Baseline with chroma siting", AV_CODEC_ID_H264, "320x240",
	     {"-c:v", "libx264", "-profile:v", "baseline", "-level", "3.0", "-pix_fmt", "yuv420p", "-x264-params", "chromaloc=2"},
	     sited},
	    {"HEVC Main 10 PQ", AV_CODEC_ID_HEVC, "320x240",
	     {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "smpte2084",
	      "-x265-params", "level-idc=3.1:log-level=error"},
	     hdr},
	    {"HEVC 4:4:4", AV_CODEC_ID_HEVC, "318x240", {"-c:v", "libx265", "-pix_fmt", "yuv444p", "-x265-params", "level-idc=2:log-level=error"}, rext},
	};
	int n = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string extradata = Extradata(Make("facts" + std::to_string(n++) + ".mp4", c.size, 2, c.encode));
		const std::optional<SequenceFacts> f = ClipSequenceFacts(c.codec, Bytes(extradata), int(extradata.size()));
		ASSERT_TRUE(f);
		const SequenceFacts& w = c.want;
		EXPECT_EQ(f->profile, w.profile);
		EXPECT_EQ(f->level, w.level);
		EXPECT_EQ(f->chroma_format, w.chroma_format);
		EXPECT_EQ(f->luma_bits, w.luma_bits);
		EXPECT_EQ(f->chroma_bits, w.chroma_bits);
		EXPECT_EQ(f->width, w.width);
		EXPECT_EQ(f->height, w.height);
		EXPECT_EQ(f->sar_num, w.sar_num);
		EXPECT_EQ(f->sar_den, w.sar_den);
		EXPECT_EQ(f->full_range, w.full_range);
		EXPECT_EQ(f->colour_description, w.colour_description);
		if (w.colour_description) {
			EXPECT_EQ(f->primaries, w.primaries);
			EXPECT_EQ(f->transfer, w.transfer);
			EXPECT_EQ(f->matrix, w.matrix);
		}
		EXPECT_EQ(f->chroma_location, w.chroma_location);
		EXPECT_EQ(f->chroma_top, w.chroma_top);
		// Both encoders state the rate, in ticks of half a frame (H.264) or of a frame (HEVC).
		ASSERT_TRUE(f->timing);
		EXPECT_EQ(f->units_in_tick, 1001u);
		EXPECT_EQ(f->time_scale, c.codec == AV_CODEC_ID_H264 ? 60000u : 30000u);
	}
}

// x264 numbers its sets as told: a clip's (0) and a span's (1) stand in one record, each list in
// ascending id order; a span on the clips' own id cannot.
TEST_F(ParameterSetTest, AvcCHoldsTheClipsAndTheSpansSets) {
	const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
	const std::string clip = Extradata(Make("clip.mp4", "320x240", 2, x264));
	std::vector<std::string> span_args = x264;
	span_args.insert(span_args.end(), {"-x264-params", "sps-id=1:keyint=5"});
	const std::string span_record = Extradata(Make("span.mp4", "320x240", 2, span_args));
	const std::vector<std::string> span = ParameterSets(AV_CODEC_ID_H264, Bytes(span_record), int(span_record.size()));
	ASSERT_EQ(span.size(), 2u);

	AVCodecParameters* clips = avcodec_parameters_alloc();
	clips->codec_id = AV_CODEC_ID_H264;
	clips->extradata = static_cast<uint8_t*>(av_mallocz(clip.size() + AV_INPUT_BUFFER_PADDING_SIZE));
	clips->extradata_size = int(clip.size());
	std::copy(clip.begin(), clip.end(), clips->extradata);
	EXPECT_EQ(FreeSpanSetId(*clips), 1);
	EXPECT_NE(SpanEncoderOptions("libx264", *clips, 1, std::nullopt).params.find("sps-id=1"), std::string::npos);
	avcodec_parameters_free(&clips);

	const std::string merged = MergedAvcC(Bytes(clip), int(clip.size()), span);
	ASSERT_FALSE(merged.empty());
	const std::vector<std::string> sets = ParameterSets(AV_CODEC_ID_H264, Bytes(merged), int(merged.size()));
	EXPECT_EQ(sets.size(), 4u);
	EXPECT_EQ(ParameterSetIds(AV_CODEC_ID_H264, sets, 1), (std::vector<int>{0, 1}));
	EXPECT_EQ(ParameterSetIds(AV_CODEC_ID_H264, sets, 2), (std::vector<int>{0, 1}));
	// The record as an avcC lays it out: the SPS count after five bytes, the clip's SPS first.
	EXPECT_EQ(merged.substr(0, 5), clip.substr(0, 5));
	EXPECT_EQ(static_cast<unsigned char>(merged[5]), 0xe2);
	EXPECT_EQ(ParameterSetId(AV_CODEC_ID_H264, merged.substr(8, size_t((uint8_t(merged[6]) << 8) | uint8_t(merged[7])))), 0);
	EXPECT_EQ(NalLengthSize(AV_CODEC_ID_H264, Bytes(merged), int(merged.size())), 4);
	// The clip's sets again: ids taken twice.
	EXPECT_TRUE(MergedAvcC(Bytes(clip), int(clip.size()), ParameterSets(AV_CODEC_ID_H264, Bytes(clip), int(clip.size()))).empty());
}

// The options x265 wrote into a clip, handed back to x265 by the ffmpeg command, give the clip's
// very parameter sets (x265 cannot number its own apart); the span's shorter lookahead is still
// longer than the clips' B-frame runs, as x265 demands.
TEST_F(ParameterSetTest, X265OptionsReproduceTheClipsSets) {
	for (const char* settings : {"keyint=30:min-keyint=30:bframes=3:log-level=error", "keyint=30:bframes=8:rc-lookahead=30:log-level=error"}) {
		SCOPED_TRACE(settings);
		const std::string clip = Extradata(Make("x265.mp4", "320x240", 3,
		                                        {"-c:v", "libx265", "-preset", "veryfast", "-pix_fmt", "yuv420p10le", "-color_range", "tv", "-x265-params",
		                                         settings}));
		EXPECT_NE(X265OptionsLine(Bytes(clip), int(clip.size())).find("keyint=30"), std::string::npos);
		AVCodecParameters* clips = avcodec_parameters_alloc();
		clips->codec_id = AV_CODEC_ID_HEVC;
		clips->extradata = static_cast<uint8_t*>(av_mallocz(clip.size() + AV_INPUT_BUFFER_PADDING_SIZE));
		clips->extradata_size = int(clip.size());
		std::copy(clip.begin(), clip.end(), clips->extradata);
		const SpanOptions options = SpanEncoderOptions("libx265", *clips, -1, std::nullopt);
		avcodec_parameters_free(&clips);
		EXPECT_EQ(options.params_key, "x265-params");
		const std::string span = Extradata(Make("x265-span.mp4", "320x240", 2,
		                                        {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-color_range", "tv", "-x265-params", options.params}));
		EXPECT_EQ(ParameterSets(AV_CODEC_ID_HEVC, Bytes(span), int(span.size())), ParameterSets(AV_CODEC_ID_HEVC, Bytes(clip), int(clip.size())));
		EXPECT_EQ(ParameterSetIds(AV_CODEC_ID_HEVC, ParameterSets(AV_CODEC_ID_HEVC, Bytes(clip), int(clip.size())), 0), (std::vector<int>{0}));
	}
}

// The options line is the clip's file's to say: only options that shape the stream, with plain
// values, reach x265; no file it would read or write.
TEST_F(ParameterSetTest, X265TakesNoFileFromTheClipsOptions) {
	const std::string line = std::string("\x05\xff") + "x265 (build 199) - 3.5 - H.265/HEVC codec - options: csv=/tmp/log.csv stats=/etc/passwd "
	                         "ctu=32 no-wpp analysis-save=out.dat qpfile=q.txt zonefile=z scaling-list=/x crf=20.0 deblock=-1:1 "
	                         "frame-threads=64 bframes=3 rc-lookahead=40 ref=$(rm) sao";
	AVCodecParameters* clips = avcodec_parameters_alloc();
	clips->codec_id = AV_CODEC_ID_HEVC;
	clips->extradata = static_cast<uint8_t*>(av_mallocz(line.size() + AV_INPUT_BUFFER_PADDING_SIZE));
	clips->extradata_size = int(line.size());
	std::copy(line.begin(), line.end(), clips->extradata);
	EXPECT_EQ(SpanEncoderOptions("libx265", *clips, -1, std::nullopt).params,
	          "ctu=32:wpp=0:crf=20.0:deblock=-1,1:bframes=3:sao=1:rc-lookahead=5:log-level=error");
	// --crf gives the span's quality: the clips' crf is left out.
	EXPECT_EQ(SpanEncoderOptions("libx265", *clips, -1, 23.0).params.find("crf"), std::string::npos);
	avcodec_parameters_free(&clips);
}

// Damaged units read as nothing, never past their end: a clip's SPS cut short at every length, its
// sizes' fields made huge (all ones), a record and packets whose lengths run past their ends.
TEST_F(ParameterSetTest, DamagedUnitsReadAsNothing) {
	for (const auto& [codec, encode] : {std::pair{AV_CODEC_ID_H264, std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p"}},
	                                    std::pair{AV_CODEC_ID_HEVC, std::vector<std::string>{"-c:v", "libx265", "-x265-params", "log-level=error"}}}) {
		SCOPED_TRACE(avcodec_get_name(codec));
		const std::string record = Extradata(Make(std::string("damaged-") + avcodec_get_name(codec) + ".mp4", "64x64", 1, encode));
		std::string sps;
		for (const std::string& nal : ParameterSets(codec, Bytes(record), int(record.size()))) {
			if (ParameterSetKind(codec, nal) == 1) sps = nal;
		}
		ASSERT_TRUE(ReadSequenceFacts(codec, sps));
		// Cut before its VUI's timing: nothing; the whole unit reads.
		for (size_t n = 1; n + 6 < sps.size(); ++n) EXPECT_FALSE(ReadSequenceFacts(codec, sps.substr(0, n))) << n << " bytes";
		std::string huge = sps;
		for (size_t i = codec == AV_CODEC_ID_H264 ? 4 : 15; i < huge.size(); ++i) huge[i] = char(0xff);
		EXPECT_FALSE(ReadSequenceFacts(codec, huge));
		std::string zeros = sps;
		for (size_t i = codec == AV_CODEC_ID_H264 ? 4 : 15; i < zeros.size(); ++i) zeros[i] = char(i % 3 == 2 ? 3 : 0);
		EXPECT_FALSE(ReadSequenceFacts(codec, zeros));
		for (size_t n = 0; n < record.size(); ++n) ClipSequenceFacts(codec, Bytes(record), int(n));
	}
	const std::string avcc = std::string("\x01\x64\x00\x1f\xff\xe1\x00\x40\x67", 9);  // an SPS said to be 64 bytes, 1 there
	EXPECT_TRUE(MergedAvcC(Bytes(avcc), int(avcc.size()), {}).empty());
	const std::string packet = std::string("\x00\x00\x00\x09\x2a\x01", 6);  // a CRA unit said to be 9 bytes, 2 there
	EXPECT_EQ(HevcIrapType(Bytes(packet), int(packet.size()), 4), -1);
	EXPECT_FALSE(HoldsAvcIdr(Bytes(packet), int(packet.size()), 4));
	std::string writable = packet;
	EXPECT_FALSE(MakeCraBroken(reinterpret_cast<uint8_t*>(writable.data()), int(writable.size()), 4));
}

// x265's sets renumbered to stand beside clips whose sets it cannot give (here x265's own with
// other settings): ids 15, the rest of each set as it was, one record holding both in id order.
TEST_F(ParameterSetTest, HevcSpanSetsRenumberedBesideTheClips) {
	const std::string clip = Extradata(Make("hevc-clip.mp4", "320x240", 2,
	                                        {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "ctu=32:info=0:log-level=error"}));
	const std::string span_record =
	    Extradata(Make("hevc-span.mp4", "320x240", 2, {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"}));
	const std::vector<std::string> span = ParameterSets(AV_CODEC_ID_HEVC, Bytes(span_record), int(span_record.size()));
	ASSERT_EQ(span.size(), 3u);
	std::vector<std::string> renumbered;
	for (const std::string& nal : span) {
		const std::string r = RenumberHevcUnit(nal);
		ASSERT_FALSE(r.empty());
		EXPECT_EQ(ParameterSetKind(AV_CODEC_ID_HEVC, r), ParameterSetKind(AV_CODEC_ID_HEVC, nal));
		EXPECT_EQ(ParameterSetId(AV_CODEC_ID_HEVC, r), MEDIA_HEVC_SPAN_SET_ID);
		// Once is all: its ids are no longer 0.
		EXPECT_TRUE(RenumberHevcUnit(r).empty());
		renumbered.push_back(r);
	}
	// The SPS says what it said, the VPS it refers to aside.
	for (size_t i = 0; i < span.size(); ++i) {
		if (ParameterSetKind(AV_CODEC_ID_HEVC, span[i]) != 1) continue;
		const std::optional<SequenceFacts> before = ReadSequenceFacts(AV_CODEC_ID_HEVC, span[i]), after = ReadSequenceFacts(AV_CODEC_ID_HEVC, renumbered[i]);
		ASSERT_TRUE(before && after);
		EXPECT_EQ(after->width, before->width);
		EXPECT_EQ(after->level, before->level);
		EXPECT_EQ(after->luma_bits, before->luma_bits);
		EXPECT_EQ(after->units_in_tick, before->units_in_tick);
		EXPECT_EQ(after->time_scale, before->time_scale);
		EXPECT_EQ(after->id, MEDIA_HEVC_SPAN_SET_ID);
	}
	const std::string merged = MergedHvcC(Bytes(clip), int(clip.size()), renumbered);
	ASSERT_FALSE(merged.empty());
	EXPECT_EQ(merged.substr(0, 22), clip.substr(0, 22));
	const std::vector<std::string> sets = ParameterSets(AV_CODEC_ID_HEVC, Bytes(merged), int(merged.size()));
	for (int kind = 0; kind <= 2; ++kind) EXPECT_EQ(ParameterSetIds(AV_CODEC_ID_HEVC, sets, kind), (std::vector<int>{0, 15})) << kind;
	EXPECT_EQ(NalLengthSize(AV_CODEC_ID_HEVC, Bytes(merged), int(merged.size())), 4);
	EXPECT_TRUE(MergedHvcC(Bytes(clip), int(clip.size()), ParameterSets(AV_CODEC_ID_HEVC, Bytes(clip), int(clip.size()))).empty());
}

// An open GOP's CRA (x265 with fixed B-frames: the CRA of frame 30 comes before four leading
// pictures) made a BLA picture: two bits of its NAL header change, nothing else.
TEST_F(ParameterSetTest, CraBecomesBrokenLinkAccess) {
	const std::vector<std::string> packets = Packets(Make("open.mp4", "320x240", 40,
	                                                      {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
	                                                       "keyint=30:min-keyint=30:bframes=4:b-adapt=0:open-gop=1:log-level=error"}));
	ASSERT_EQ(packets.size(), 40u);
	std::vector<int> types;
	for (const std::string& p : packets) types.push_back(HevcIrapType(Bytes(p), int(p.size()), 4));
	EXPECT_EQ(types[0], 20);  // IDR_N_LP: the first picture has no leading ones
	const auto cra = std::find(types.begin(), types.end(), 21);
	ASSERT_NE(cra, types.end());
	EXPECT_EQ(std::count(types.begin(), types.end(), -1), 38);
	std::string packet = packets[size_t(cra - types.begin())];
	const std::string before = packet;
	ASSERT_TRUE(MakeCraBroken(reinterpret_cast<uint8_t*>(packet.data()), int(packet.size()), 4));
	EXPECT_EQ(HevcIrapType(Bytes(packet), int(packet.size()), 4), 18);
	size_t changed = 0;
	for (size_t i = 0; i < packet.size(); ++i) changed += packet[i] != before[i];
	EXPECT_EQ(changed, 1u);
	EXPECT_FALSE(MakeCraBroken(reinterpret_cast<uint8_t*>(packet.data()), int(packet.size()), 4));
}

}  // namespace
}  // namespace tilvane::engine
