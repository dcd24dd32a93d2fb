// The pieces of a copied join on packet tables made here: where a stream can be cut (closed and
// open GOPs, reordering, broken timestamps), which frames a join copies, and the parameter sets
// read from avcC and hvcC records and from Annex B.
#include "engine/job/copy_plan.h"
#include "engine/media/packet_index.h"
#include "engine/media/parameter_sets.h"
#include "tools/tilvane-render/flags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tilvane::engine {
namespace {

// A packet table in decode order from a compact text: each packet is its pts in frames, 'k'
// after it for a key frame, 'o' for an open one (an HEVC IRAP picture) ("0k 3 1 2 4k" is I0 P3
// B1 B2 I4).
std::vector<PacketEntry> Table(const std::string& text) {
	std::vector<PacketEntry> packets;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find(' ', at);
		if (end == std::string::npos) end = text.size();
		std::string item = text.substr(at, end - at);
		at = end + 1;
		if (item.empty()) continue;
		PacketEntry e;
		e.open = item.back() == 'o';
		e.key = item.back() == 'k' || e.open;
		if (e.key) item.pop_back();
		e.pts = item == "-" ? AV_NOPTS_VALUE : std::stoll(item) * 512;
		packets.push_back(e);
	}
	return packets;
}

TEST(CopyCuts, FoundWhereBothSidesDecodeAlone) {
	struct Case {
		const char* name;
		const char* packets;
		std::vector<int> cuts;
		int reorder;
		bool broken;
	};
	const Case cases[] = {
	    {"intra only: every frame", "0k 1k 2k 3k", {0, 1, 2, 3}, 0, false},
	    {"long GOP without reordering: the key frames", "0k 1 2 3k 4 5", {0, 3}, 0, false},
	    // I0 P3 B1 B2 | I4 P7 B5 B6: both I frames start closed GOPs.
	    {"closed GOPs with B-frames", "0k 3 1 2 4k 7 5 6", {0, 4}, 1, false},
	    // I0 P4 B2 b1 b3 | I5 ..: pyramid, reordered two deep.
	    {"B pyramid", "0k 4 2 1 3 5k 9 7 6 8", {0, 5}, 2, false},
	    // I0 P3 B1 B2 | I6 B4 B5 P9 B7 B8: the second I frame's leading B-frames come after it and show before it.
	    {"open GOP: its I frame is no cut", "0k 3 1 2 6k 4 5 9 7 8", {0}, 1, false},
	    // A key frame shown after a packet decoded later: P2 decoded before I1.
	    {"key frame shown before an earlier packet's frame", "0k 2 1k 3", {0}, 1, false},
	    {"no key frame at the start", "0 1 2k 3", {2}, 0, false},
	    {"a packet without a time", "0k - 2k", {}, 0, true},
	    {"two packets at one time", "0k 1k 1k", {}, 0, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const PacketIndex index = IndexPackets(Table(c.packets));
		EXPECT_EQ(!index.problem.empty(), c.broken) << index.problem;
		if (c.broken) continue;
		EXPECT_EQ(index.cuts, c.cuts);
		EXPECT_EQ(index.reorder, c.reorder);
	}
}

// Where B's copy may start (a cut, or an open key frame whose leading pictures are left out) and
// where A's may end (before a GOP's key frame, all frames before it decoded).
TEST(CopyCuts, OpenGopsStartAfterTheirLeadingPictures) {
	struct Case {
		const char* name;
		const char* packets;
		std::vector<std::vector<int>> starts;  // frame, packet, leading
		std::vector<int> ends;
	};
	const Case cases[] = {
	    // I0 P5 B3 B1 B2 B4 | CRA10 B8 B6 B7 B9 P15 B13 B11 B12 B14: the CRA is packet 6, its four
	    // leading pictures after it; A may end before it (frames 0-5), B start at it (frames 10 on).
	    {"open GOP with leading pictures", "0o 5 3 1 2 4 10o 8 6 7 9 15 13 11 12 14", {{0, 0, 0}, {10, 6, 4}}, {0, 6}},
	    // The same with a picture shown before the CRA decoded after its first trailing one: no start.
	    {"an earlier frame after the trailing pictures", "0o 5 3 1 2 4 10o 8 6 7 11 9 15 13 12 14", {{0, 0, 0}}, {0, 6}},
	    // An open key frame without leading pictures is a cut as well.
	    {"open key frame at a cut", "0o 3 1 2 4o 7 5 6", {{0, 0, 0}, {4, 4, 0}}, {0, 4}},
	    // H.264's open GOPs: key frames that are not open start nothing where they have leading pictures.
	    {"closed key frames only", "0k 3 1 2 6k 4 5 9 7 8", {{0, 0, 0}}, {0, 4}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const PacketIndex index = IndexPackets(Table(c.packets));
		ASSERT_TRUE(index.problem.empty()) << index.problem;
		std::vector<std::vector<int>> starts;
		for (const CopyStart& s : index.starts) starts.push_back({s.frame, s.packet, s.leading});
		EXPECT_EQ(starts, c.starts);
		EXPECT_EQ(index.ends, c.ends);
	}
	// A join of 4 transition frames of two such 16-frame clips: A's frames 0-5 copied (its end
	// before packet 6, at or before frame 12), B's from 10 (its first start at or after 4).
	const EditPlan plan = MakeEditPlan({"a", 16}, ClipExtent{"b", 16}, 4, std::nullopt, false);
	const PacketIndex open = IndexPackets(Table(cases[0].packets));
	const CopyChoice choice = PlanCopy(plan, open, open);
	ASSERT_TRUE(choice.span) << choice.refusal.reason;
	EXPECT_EQ(choice.span->head_frames, 6);
	EXPECT_EQ(choice.span->tail_first, 10);
	EXPECT_EQ(choice.span->tail_packet, 6);
	EXPECT_EQ(choice.span->tail_leading, 4);
	EXPECT_EQ(choice.span->tail_frames, 6);
	EXPECT_EQ(choice.span->tail_output(), 22);
}

TEST(CopyCuts, FramesAreRanksOfPresentationTime) {
	const PacketIndex index = IndexPackets(Table("0k 3 1 2"));
	std::vector<int> frames;
	for (const PacketEntry& e : index.packets) frames.push_back(e.frame);
	EXPECT_EQ(frames, (std::vector<int>{0, 3, 1, 2}));
	EXPECT_EQ(index.CutAtOrBefore(3), 0);
	EXPECT_FALSE(index.CutAtOrAfter(1));
}

// A join of N = 4 transition frames, A of 12 frames and B of 12: A's frames 0..7 and B's 4..11
// are unchanged. Key frames every 4 frames in both clips (closed GOPs) leave A's 0..7 and B's
// 4..11 copied; key frames every 6 leave A's 0..5 and B's 6..11.
TEST(CopyCuts, JoinCopiesFromCutToCut) {
	struct Case {
		const char* name;
		const char* a;
		const char* b;
		int head, tail_first, tail_frames;
		bool copies;
	};
	const std::string gop4 = "0k 1 2 3 4k 5 6 7 8k 9 10 11";
	const std::string gop6 = "0k 1 2 3 4 5 6k 7 8 9 10 11";
	const std::string one_key = "0k 1 2 3 4 5 6 7 8 9 10 11";
	const Case cases[] = {
	    {"cuts at the transition's edges", gop4.c_str(), gop4.c_str(), 8, 4, 8, true},
	    {"cuts inside the unchanged frames", gop6.c_str(), gop6.c_str(), 6, 6, 6, true},
	    {"B alone has a cut after the transition", one_key.c_str(), gop6.c_str(), 0, 6, 6, true},
	    {"A alone has a cut before it", gop6.c_str(), one_key.c_str(), 6, 0, 0, true},
	    {"one key frame each: nothing to copy", one_key.c_str(), one_key.c_str(), 0, 0, 0, false},
	};
	const EditPlan plan = MakeEditPlan({"a", 12}, ClipExtent{"b", 12}, 4, std::nullopt, false);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const CopyChoice choice = PlanCopy(plan, IndexPackets(Table(c.a)), IndexPackets(Table(c.b)));
		ASSERT_EQ(choice.span.has_value(), c.copies) << choice.refusal.reason;
		if (!c.copies) {
			EXPECT_NE(choice.refusal.reason.find("no key frame"), std::string::npos) << choice.refusal.reason;
			continue;
		}
		EXPECT_EQ(choice.span->head_frames, c.head);
		EXPECT_EQ(choice.span->tail_first, c.tail_first);
		EXPECT_EQ(choice.span->tail_frames, c.tail_frames);
		// B's frame f is output frame 8 + f: the copy's place follows from the edit.
		EXPECT_EQ(choice.span->tail_output(), c.tail_frames ? 8 + c.tail_first : 20);
		EXPECT_EQ(choice.span->copied() + choice.span->encoded(), 20);
	}
}

TEST(CopyCuts, RefusedBeforeAnyFileIsRead) {
	const EditPlan join = MakeEditPlan({"a", 12}, ClipExtent{"b", 12}, 4, std::nullopt, false);
	const EditPlan transition_only = MakeEditPlan({"a", 12}, ClipExtent{"b", 12}, 4, std::nullopt, true);
	CopyRequest video;
	video.video_output = true;
	video.a_kind = ClipKind::VIDEO;
	video.b_kind = ClipKind::VIDEO;
	struct Case {
		const char* name;
		CopyRequest request;
		const EditPlan* plan;
		const char* reason;  // part of it; empty: copying may go on
	};
	auto with = [&](const std::function<void(CopyRequest&)>& change) -> CopyRequest {
		CopyRequest r = video;
		change(r);
		return r;
	};
	const Case cases[] = {
	    {"two videos", video, &join, ""},
	    {"image output", with([](CopyRequest& r) { r.video_output = false; }), &join, "not a video"},
	    {"--reencode", with([](CopyRequest& r) { r.reencode = true; }), &join, "--reencode"},
	    {"--range", with([](CopyRequest& r) { r.range = true; }), &join, "--range"},
	    {"contact sheet", with([](CopyRequest& r) { r.contact_sheet = true; }), &join, "contact sheet"},
	    {"downsampled", with([](CopyRequest& r) { r.downsampled = true; }), &join, "--downsample"},
	    {"no clip B", with([](CopyRequest& r) { r.b_kind.reset(); }), &join, "transition frame"},
	    {"transition only", video, &transition_only, "transition frame"},
	    {"A a still", with([](CopyRequest& r) { r.a_kind = ClipKind::STILL; }), &join, "clip A is a still"},
	    {"B a sequence", with([](CopyRequest& r) { r.b_kind = ClipKind::SEQUENCE; }), &join, "clip B is an image sequence"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string reason = cli::WithFlags(RefuseCopy(c.request, *c.plan).value_or(CopyRefusal{}).reason);
		if (*c.reason == 0) {
			EXPECT_EQ(reason, "");
		} else {
			EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
		}
	}
}

// An SPS and a PPS (their first bytes are what matters: the NAL types 7 and 8).
const std::string SPS = std::string("\x67\x64\x00\x0d\xac\xd9", 6);
const std::string PPS = std::string("\x68\xeb\xe3\xcb\x22\xc0", 6);

TEST(CopyParameterSets, AvcCAndAnnexBAgree) {
	std::string avcc = std::string("\x01\x64\x00\x0d\xff\xe1", 6);
	avcc += char(0) + std::string(1, char(SPS.size())) + SPS;
	avcc += std::string(1, '\x01') + char(0) + std::string(1, char(PPS.size())) + PPS;
	const std::string annexb = std::string("\x00\x00\x00\x01", 4) + SPS + std::string("\x00\x00\x01", 3) + PPS;
	auto sets = [](const std::string& d) { return ParameterSets(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(d.data()), int(d.size())); };
	EXPECT_EQ(sets(avcc), sets(annexb));
	EXPECT_EQ(sets(avcc).size(), 2u);
	EXPECT_EQ(NalLengthSize(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(avcc.data()), int(avcc.size())), 4);
	EXPECT_EQ(NalLengthSize(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(annexb.data()), int(annexb.size())), 0);
	// A truncated record has no sets, rather than a read past its end.
	EXPECT_TRUE(sets(avcc.substr(0, avcc.size() - 2)).empty());
}

TEST(CopyParameterSets, AnnexBPacketsBecomeLengthPrefixedWithoutParameterSets) {
	const std::string slice = std::string("\x65\x88\x84\x00\x21", 5);  // an IDR slice, ending in bytes that are not zero
	const std::string annexb = std::string("\x00\x00\x00\x01", 4) + SPS + std::string("\x00\x00\x01", 3) + PPS +
	                           std::string("\x00\x00\x01", 3) + slice;
	const std::string out = ToLengthPrefixed(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(annexb.data()), int(annexb.size()), 4);
	EXPECT_EQ(out, std::string("\x00\x00\x00\x05", 4) + slice);
	// Packets already length-prefixed are left as they are.
	EXPECT_EQ(ToLengthPrefixed(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(out.data()), int(out.size()), 4), out);
}

// Every setting the library's messages name has a flag on the command line, put where it is named.
TEST(SettingNames, EverySettingIsWordedAsItsFlag) {
	for (int i = int(Setting::NONE) + 1; i <= int(Setting::AUDIO_STREAM); ++i) {
		const Setting s = Setting(i);
		SCOPED_TRACE(i);
		EXPECT_EQ(cli::FlagOf(s).rfind("--", 0), 0u);
		EXPECT_EQ(cli::WithFlags("a " + Named(s) + ": b " + Named(s)), "a " + cli::FlagOf(s) + ": b " + cli::FlagOf(s));
	}
}

}  // namespace
}  // namespace tilvane::engine
