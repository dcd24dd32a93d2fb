// Planning and running a transition job: the clips, the edit, the thread budget and the outputs,
// then the frame pipeline that decodes, converts, renders, composites and writes every frame.
#include "engine/job/transition_job.h"

#include "engine/errors.h"
#include "engine/job/pipeline.h"
#include "engine/media/audio_source.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/frame_pattern.h"
#include "engine/media/image_io.h"
#include "engine/media/output_file.h"
#include "engine/media/packet_copy.h"
#include "engine/media/test_card.h"
#include "engine/pixels/composite.h"
#include "engine/pixels/contact_sheet.h"
#include "hostcore/image.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace tilvane::engine {
namespace {

std::string SizeOf(const ClipSource& c) { return SizeText(c.width(), c.height()); }
std::string AspectText(const Rational& r) { return std::to_string(r.num) + ":" + std::to_string(r.den); }

// What the frames go to, decided once.
JobOutput OutputOf(const TransitionSettings& s) {
	JobOutput out;
	out.path = s.output;
	if (s.output.empty()) return out;
	out.kind = s.video ? OutputKind::VIDEO : OutputKind::IMAGES;
	out.images = s.output_format;
	if (s.video) out.container = *s.video;
	return out;
}

// The inputs of one output frame: decoded in output order by the source, then converted to the
// host's pixels on the converters, several frames at once.
struct FrameInputs {
	PendingFrame layer_decoded;  // A's frame (A_ONLY, TRANSITION)
	PendingFrame under_decoded;  // B's frame (B_ONLY, TRANSITION with B)
	SharedFrame layer;
	SharedFrame under;
};

void ConvertInputs(FrameInputs& in) {
	if (in.layer_decoded) in.layer = in.layer_decoded.Get();
	if (in.under_decoded) in.under = in.under_decoded.Get();
	in.layer_decoded = PendingFrame();
	in.under_decoded = PendingFrame();
}

// An output frame on its way through the pipeline: what it is made of, then the effect's frame,
// then what the sink prepared of it.
struct FrameInFlight {
	PlannedFrame planned;
	FrameInputs in;
	HostImage effect;     // TRANSITION: the effect's output, once rendered
	double seconds = 0;   // TRANSITION: time in the render calls
	std::unique_ptr<PreparedFrame> prepared;

	const OutputFrame& job() const { return planned.frame; }
};

// One output frame from its inputs alone, in one pass at most: A's or B's frame as the host sees
// it at the current downsampling (the frame itself at full size), or the effect's frame composited
// over B's in place; over opaque black for an output without alpha.
HostImage ComposeFrame(FrameInFlight& f, int downsample, bool onto_black) {
	if (f.planned.route == FrameRoute::RENDER) {
		HostImage frame = std::move(f.effect);
		OverInPlace(frame, f.in.under.get(), downsample, onto_black);
		return frame;
	}
	HostImage frame = PointSample(f.job().kind == FrameKind::A_ONLY ? f.in.layer : f.in.under, downsample);
	if (!onto_black) return frame;
	if (frame.read_only()) return OverBlack(frame);
	OverInPlace(frame, nullptr, 1, true);
	return frame;
}

}  // namespace

PlannedFrame JobPlan::At(int p) const {
	PlannedFrame f;
	f.index = first + p;
	f.frame = edit.At(first + p);
	f.route = routes.Of(f.frame.kind);
	return f;
}

bool JobPlan::PassesUnchanged() const {
	const bool a = HasAOnly(), b = HasBOnly();
	return (a || b) && (!a || routes.a_passes) && (!b || routes.b_passes);
}

struct TransitionJob::State {
	TransitionSettings settings;
	std::string module_path;
	JobPlan plan;
	std::unique_ptr<ClipSource> a, b;
	std::vector<std::unique_ptr<EffectHost>> hosts;
	std::unique_ptr<FrameSink> sink;
	std::optional<ContactSheet> sheet;
	int budget = 1;
	// What the copy was probed for: a joined video's clips as their packets are read, what it would
	// copy of them and the encoding it would need; or why it copies nothing.
	std::optional<CopySource> copy_a, copy_b;
	std::optional<CopySpan> copy_span;
	CopiedParts copied;
	std::optional<VideoEncoding> copy_encoding;
	std::optional<CopyRefusal> refusal;

	void CheckOutputs() const;
	void OpenClips();
	void SpareSources() const;
	void NoteSound();
	void NoteEncoding();
	void PlanAspect();
	void PlanEdit();
	VideoSettings Video(int width, int height) const;
	VideoSettings CopyVideo() const;
	std::optional<AudioTrack> Sound(int first, int last) const;
	void ProbeCopy();
	JobPlan PlanFromProbe();
	void Plan();
	FrameRoutes RoutesOf(const JobPlan& p) const;
	ThreadDemand Demand(const JobPlan& p) const;
	EncoderLoad Encoder() const;
	void OpenHosts(std::unique_ptr<EffectHost> first);
	void OpenOutputs();

	FrameInFlight Decode(int p) const;
	void Convert(FrameInFlight& f) const;
	void Render(int worker, FrameInFlight& f) const;
	void Finish(int p, FrameInFlight& f);
};

// The output folders, checked before any clip is read.
void TransitionJob::State::CheckOutputs() const {
	if (!settings.output.empty()) ProbeOutputFolder(FramePattern(settings.output).Name(0));
	if (!settings.contact_sheet.empty()) ProbeOutputFolder(settings.contact_sheet);
}

// No output may be a clip's file: checked once the clips and the frames written are known, before
// any output is opened.
void TransitionJob::State::SpareSources() const {
	std::vector<std::string> outputs;
	if (plan.output.kind == OutputKind::VIDEO) {
		outputs.push_back(settings.output);
	} else if (plan.output.kind == OutputKind::IMAGES) {
		const FramePattern pattern(settings.output);
		for (int i = 0; i < plan.count; ++i) outputs.push_back(pattern.Name(plan.first + i));
	}
	if (!settings.contact_sheet.empty()) outputs.push_back(settings.contact_sheet);
	std::vector<ReadFiles> inputs = {{"clip A", a->files()}};
	if (b) inputs.push_back({"clip B", b->files()});
	RefuseOutputsOverInputs(outputs, inputs);
}

// A video output's sound is each clip's first audio stream unless one is chosen: the streams a clip
// has beyond it are said, not dropped in silence (a camera's second microphone, a second language).
void TransitionJob::State::NoteSound() {
	if (plan.output.kind != OutputKind::VIDEO || !settings.audio.enabled || settings.audio.stream) return;
	for (const ClipSource* clip : {a.get(), b.get()}) {
		if (!clip || clip->kind() != ClipKind::VIDEO || (clip == b.get() && b->path() == a->path())) continue;
		const std::vector<std::string> streams = AudioStreamNames(clip->path());
		if (streams.size() < 2) continue;
		std::string left_out;
		for (size_t i = 1; i < streams.size(); ++i) left_out += (i == 1 ? "" : i + 1 == streams.size() ? " and " : ", ") + streams[i];
		plan.notes.push_back(FileMessage(clip->path(), "has " + std::to_string(streams.size()) + " audio streams; its sound is " + streams[0] +
		                                                   ", and " + left_out + (streams.size() == 2 ? " is" : " are") +
		                                                   " left out (choose one with " + Named(Setting::AUDIO_STREAM) + ")"));
	}
}

// An encoder without alpha in a container that keeps it (allowed where every frame is opaque) is
// said: the output is flattened over black, as an .mp4 is. (An encoder with alpha fed the
// opaque clips' own pixels, as a copied join's, loses nothing.)
void TransitionJob::State::NoteEncoding() {
	if (plan.output.kind != OutputKind::VIDEO || !TraitsOf(plan.output.container).alpha) return;
	const VideoEncoding& encoding = *plan.encoding;
	if (encoding.alpha) return;
	const AVCodec* codec = avcodec_find_encoder_by_name(encoding.codec.c_str());
	for (const AVPixelFormat* f = codec ? codec->pix_fmts : nullptr; f && *f != AV_PIX_FMT_NONE; ++f) {
		if (HasAlpha(*f)) return;
	}
	plan.notes.push_back(FileMessage(settings.output, "encoder " + QuotePath(encoding.codec) + " keeps no alpha, which a " +
	                                                      TraitsOf(plan.output.container).extension +
	                                                      " file could hold; the clips are opaque, and the output is flattened over black"));
}

// The clips, checked before anything is rendered. The decoders' share does not depend on the
// number of video sources, which is known once the clips are open.
void TransitionJob::State::OpenClips() {
	const int decode_threads = DecodeThreads(budget, plan.output.kind);
	a = settings.input.empty() ? StillClip("the built-in card", MakeTestCard(settings.card_width, settings.card_height, budget))
	                           : OpenClip(settings.input, decode_threads);
	if (!settings.under.empty()) b = OpenClip(settings.under, decode_threads);
	if (b && (b->width() != a->width() || b->height() != a->height())) {
		throw FileError(b->path(), "clip B is " + SizeOf(*b) + " but clip A " + QuotePath(a->path()) + " is " + SizeOf(*a) +
		                               "; both clips must have one size");
	}
	PlanAspect();
}

// The layer's pixel aspect, unless given: the clips' own. Two that differ by less than rounding the
// picture's shown width to whole pixels gives (1137:800 and 64:45 at 720 wide) are one aspect, A's.
void TransitionJob::State::PlanAspect() {
	if (settings.pixel_aspect_given) return;
	const std::optional<Rational> of_a = a->aspect(), of_b = b ? b->aspect() : std::nullopt;
	if (of_a && of_b) {
		const long long apart = std::llabs((long long)of_a->num * of_b->den - (long long)of_b->num * of_a->den);
		if (apart * a->width() > (long long)of_a->den * of_b->den) {
			throw FileError(b->path(),
			                "clip B has pixels of " + AspectText(*of_b) + " (width to height) but clip A " + QuotePath(a->path()) + " has " +
			                    AspectText(*of_a) + "; both clips must have one pixel aspect, or give the layer's with " + Named(Setting::PIXEL_ASPECT),
			                Setting::PIXEL_ASPECT);
		}
	}
	const std::optional<Rational> chosen = of_a ? of_a : of_b;
	if (chosen) {
		settings.effect.aspect_num = A_long(chosen->num);
		settings.effect.aspect_den = A_u_long(chosen->den);
	}
}

// The edit, the rate and the range of output frames written.
void TransitionJob::State::PlanEdit() {
	plan.rate = settings.fps ? *settings.fps : a->rate() ? *a->rate() : (b && b->rate()) ? *b->rate() : Rational{30, 1};
	const Rational rate = plan.rate;
	// Videos are conformed to the output's rate by their timestamps, so that their lengths and frame
	// numbers are those of the output.
	a->Conform(rate);
	if (b) b->Conform(rate);
	std::optional<ClipExtent> b_extent;
	if (b) b_extent = ClipExtent{b->path(), b->length()};
	plan.edit = MakeEditPlan({a->path(), a->length()}, b_extent, settings.frames, settings.offset, settings.transition_only);
	if (int64_t(settings.frames - 1) * rate.den > 2147483647) {
		throw UsageError(Named(Setting::FRAMES) + " " + std::to_string(settings.frames) + " at " + std::to_string(rate.num) + "/" +
		                     std::to_string(rate.den) + " frames per second takes the host's time past its limit; use fewer frames or a simpler rate",
		                 Setting::FRAMES);
	}
	const int total = plan.edit.total();
	int first = 0, last = total - 1;
	if (settings.range_first) {
		first = *settings.range_first;
		last = *settings.range_last;
		if (last >= total) {
			throw UsageError(Named(Setting::RANGE) + ": " + std::to_string(first) + "-" + std::to_string(last) + " is beyond the output's " +
			                     std::to_string(total) + " frames (0-" + std::to_string(total - 1) + ")",
			                 Setting::RANGE);
		}
	}
	plan.first = first;
	plan.count = last - first + 1;
	// Several frames need a numbered name; a single frame (also a range of one) may have any.
	if (plan.output.kind == OutputKind::IMAGES && plan.count > 1 && !FramePattern(settings.output).numbered()) {
		throw UsageError(Named(Setting::OUTPUT) + ": " + std::to_string(plan.count) + " frames need a frame pattern such as out/wipe_####.png",
		                 Setting::OUTPUT, settings.output);
	}
}

// The video output's settings for frames of width x height, the encoder's threads aside.
VideoSettings TransitionJob::State::Video(int width, int height) const {
	VideoSettings video;
	video.container = plan.output.container;
	video.codec = settings.codec;
	video.crf = settings.crf;
	video.rate = plan.rate;
	video.depth = settings.effect.depth;
	video.width = width;
	video.height = height;
	const ClipSource* source = a->kind() == ClipKind::VIDEO ? a.get() : b && b->kind() == ClipKind::VIDEO ? b.get() : nullptr;
	video.color = source ? source->color() : ColorTags{};
	// The clips' YUV, which the output keeps (turned pictures too: their samples are the same).
	if (source && source->picture_format() && IsPlainYuvFormat(*source->picture_format())) video.source_format = source->picture_format();
	auto opaque = [](const ClipSource& c) { return c.kind() == ClipKind::VIDEO && c.picture_format() && !HasAlpha(*c.picture_format()); };
	video.opaque = b && opaque(*a) && opaque(*b);
	video.aspect = Rational{int(settings.effect.aspect_num), int(settings.effect.aspect_den)};
	return video;
}

// A copied join's video settings: the span is rendered as the clips are shown and encoded as they
// are coded.
VideoSettings TransitionJob::State::CopyVideo() const {
	VideoSettings video = Video(copy_a->par->width, copy_a->par->height);
	video.turn = a->orientation();
	return video;
}

// The sound of output frames first .. last.
std::optional<AudioTrack> TransitionJob::State::Sound(int first, int last) const {
	std::optional<AudioClip> b_sound;
	if (b) b_sound = AudioClip{b->path(), b->start_seconds()};
	return MakeAudioTrack(settings.audio, settings.output, plan.output.container, {a->path(), a->start_seconds()}, b_sound, plan.edit,
	                      plan.rate, first, last);
}

// What decides whether a joined video copies the clips' compressed frames where it leaves them
// unchanged, read before anything is planned: the settings and the clips first, then their
// streams, read for their packets without decoding, then their cut points and the encoding the
// clips' codec needs. The encoder itself is tried once the copy's plan is known (see Plan).
void TransitionJob::State::ProbeCopy() {
	if (plan.output.kind != OutputKind::VIDEO) return;
	CopyRequest request;
	request.video_output = true;
	request.reencode = settings.reencode;
	request.range = bool(settings.range_first);
	request.contact_sheet = !settings.contact_sheet.empty();
	request.downsampled = settings.effect.downsample != 1;
	request.a_kind = a->kind();
	if (b) request.b_kind = b->kind();
	refusal = RefuseCopy(request, plan.edit);
	if (refusal) return;
	copy_a = OpenCopySource(a->path());
	copy_b = OpenCopySource(b->path());
	// A packet is an output frame only where the clip runs at the output's rate, and shows its
	// picture as coded.
	auto at_rate = [&](const ClipSource& c) { return c.rate() && int64_t(c.rate()->num) * plan.rate.den == int64_t(plan.rate.num) * c.rate()->den; };
	// Turned clips are copied under their display matrix, which both must share and the container
	// must hold (MP4 and QuickTime do; FFmpeg writes none into Matroska or WebM).
	const bool turned = a->turned() || b->turned();
	const VideoContainer container = plan.output.container;
	if (std::string why = StreamsDiffer(*copy_a->par, *copy_b->par); !why.empty()) {
		refusal = CopyRefusal{why};
	} else if (turned && copy_a->display_matrix != copy_b->display_matrix) {
		refusal = CopyRefusal{"the clips' display matrices differ (they are shown turned differently)"};
	} else if (turned && container != VideoContainer::MP4 && container != VideoContainer::MOV) {
		refusal = CopyRefusal{std::string("a ") + TraitsOf(container).extension + " file cannot carry the clips' display matrix"};
	} else if (!at_rate(*a) || !at_rate(*b)) {
		refusal = CopyRefusal{"a clip's rate is not the output's"};
	} else if (copy_a->index.frames() != *a->length() || copy_b->index.frames() != *b->length()) {
		refusal = CopyRefusal{"a clip's compressed frames are not the frames it shows"};
	}
	if (refusal) return;
	const CopyChoice choice = engine::PlanCopy(plan.edit, copy_a->index, copy_b->index);
	if (!choice.span) {
		refusal = choice.refusal;
		return;
	}
	const CopySpan& span = *choice.span;
	copied = CopiedParts{&*copy_a, &*copy_b, span.head_frames, span.tail_first, span.tail_frames, span.tail_output(), span.tail_packet,
	                     span.tail_leading};
	std::variant<VideoEncoding, CopyRefusal> encoding = CopyVideoEncoding(settings.output, CopyVideo(), copied);
	if (auto* refused = std::get_if<CopyRefusal>(&encoding)) {
		refusal = *refused;
		return;
	}
	copy_encoding = std::get<VideoEncoding>(encoding);
	copy_span = span;
}

// The plan from what was probed: the frames written (a copied join's range is the frames it
// encodes), their routes and the thread budget's shares.
JobPlan TransitionJob::State::PlanFromProbe() {
	JobPlan p = plan;
	const bool copies = copy_span && !refusal;
	if (copies) {
		p.copy = copy_span;
		p.first = copy_span->head_frames;
		p.count = copy_span->encoded();
	} else if (refusal) {
		p.copy_refusal = *refusal;
	}
	if (p.output.kind == OutputKind::VIDEO) {
		// At the host's buffer size, which the downsampling gives as the host core works it out.
		const int f = settings.effect.downsample;
		p.encoding = copies ? *copy_encoding
		                    : ChooseVideoEncoding(settings.output, Video(int(hostcore::DownsampledSide(a->width(), f)),
		                                                                 int(hostcore::DownsampledSide(a->height(), f))));
	}
	p.routes = RoutesOf(p);
	p.threads = PlanThreads(Demand(p));
	return p;
}

// The plan, computed from what was probed; a copied join's encoder is tried with the plan's threads,
// and where it cannot make the clips' parameter sets, the plan is the full path's.
void TransitionJob::State::Plan() {
	ProbeCopy();
	const JobPlan copying = PlanFromProbe();
	if (copying.copy) {
		VideoSettings video = CopyVideo();
		video.threads = copying.threads.encoder_threads;
		refusal = RefuseCopyEncoder(settings.output, video, *copying.encoding, copied);
	}
	plan = refusal && copying.copy ? PlanFromProbe() : copying;
}

// The one decision on the frames the edit writes unchanged: a clip's decoded pictures go to the
// encoder as they are where a video output at full size takes them and no contact sheet needs the
// host's pixels. A clip's pictures are known from the first frame the range takes from it, decoded
// here (and kept for the pipeline).
FrameRoutes TransitionJob::State::RoutesOf(const JobPlan& p) const {
	FrameRoutes routes;
	if (p.output.kind != OutputKind::VIDEO || !settings.contact_sheet.empty() || settings.effect.downsample != 1) return routes;
	if (!p.HasAOnly() && !p.HasBOnly()) return routes;
	const VideoEncoding& encoding = *p.encoding;
	auto passes = [&](ClipSource& clip, int first_index) {
		const std::optional<PictureFormat> picture = clip.PictureAt(first_index);
		return picture && TakesPicture(encoding, *picture);
	};
	if (p.HasAOnly()) routes.a_passes = passes(*a, p.At(0).frame.a_index);
	if (p.HasBOnly()) routes.b_passes = passes(*b, p.edit.At(std::max(p.first, p.edit.head)).b_index);
	return routes;
}

// The video encoder as the thread plan sees it (see EncoderLoad), by the container's table; an
// encoder this FFmpeg does not have is reported when the output is opened.
EncoderLoad TransitionJob::State::Encoder() const {
	if (plan.output.kind != OutputKind::VIDEO) return {};
	const std::string name = !settings.codec.empty() ? settings.codec : TraitsOf(plan.output.container).video_codec;
	const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
	return codec ? LoadOf(*codec) : EncoderLoad{};
}

// What the thread budget is shared for, for plan `p`.
ThreadDemand TransitionJob::State::Demand(const JobPlan& p) const {
	ThreadDemand d;
	d.budget = budget;
	d.output = p.output.kind;
	d.exr = p.output.kind == OutputKind::IMAGES && p.output.images == FileFormat::EXR;
	d.video_sources = int(a->kind() == ClipKind::VIDEO) + int(b && b->kind() == ClipKind::VIDEO);
	d.moving_sources = int(!a->still()) + int(b && !b->still());
	d.frames = p.count;
	d.encoder = Encoder();
	d.pass_through = p.PassesUnchanged();
	return d;
}

// A host of the module for every frame rendered at once, as a host with several render threads
// runs them; each set up like the first.
void TransitionJob::State::OpenHosts(std::unique_ptr<EffectHost> first) {
	hosts.push_back(first ? std::move(first) : std::make_unique<EffectHost>(module_path));
	while (int(hosts.size()) < plan.threads.render_hosts) hosts.push_back(std::make_unique<EffectHost>(module_path));
	for (auto& h : hosts) h->Configure(settings.effect, settings.frames, plan.threads.render, a->width(), a->height(), plan.rate);
	plan.width = hosts.front()->buffer_width();
	plan.height = hosts.front()->buffer_height();
	SetExrThreads(plan.threads.exr);
}

// The outputs, as planned; a video's sound opened here, once.
void TransitionJob::State::OpenOutputs() {
	if (plan.copy) {
		VideoSettings video = CopyVideo();
		video.threads = plan.threads.encoder_threads;
		sink = CopyingVideoSink(settings.output, video, *plan.encoding, copied, Sound(0, plan.copy->total - 1));
	} else if (plan.output.kind == OutputKind::VIDEO) {
		VideoSettings video = Video(plan.width, plan.height);
		video.threads = plan.threads.encoder_threads;
		sink = VideoSink(settings.output, video, *plan.encoding, Sound(plan.first, plan.first + plan.count - 1));
	} else if (plan.output.kind == OutputKind::IMAGES) {
		sink = ImageSink(settings.output, plan.output.images, settings.compression);
	}
	if (!settings.contact_sheet.empty()) sheet.emplace(plan.count, plan.width, plan.height);
}

TransitionJob::TransitionJob(const TransitionSettings& settings, std::unique_ptr<EffectHost> host, const std::string& module_path)
    : state_(std::make_unique<State>()) {
	State& s = *state_;
	s.settings = settings;
	s.module_path = module_path;
	s.budget = settings.threads ? settings.threads : int(std::max(1u, std::thread::hardware_concurrency()));
	s.plan.output = OutputOf(settings);
	s.CheckOutputs();
	s.OpenClips();
	s.PlanEdit();
	s.SpareSources();
	s.NoteSound();
	s.Plan();
	s.NoteEncoding();
	s.OpenHosts(std::move(host));
	s.OpenOutputs();
}

TransitionJob::~TransitionJob() = default;

const JobPlan& TransitionJob::plan() const { return state_->plan; }

FrameInFlight TransitionJob::State::Decode(int p) const {
	FrameInFlight f;
	f.planned = plan.At(p);
	const OutputFrame& job = f.job();
	const Depth depth = settings.effect.depth;
	if (job.kind != FrameKind::B_ONLY) f.in.layer_decoded = a->Decode(job.a_index, depth);
	if (b && job.kind != FrameKind::A_ONLY) f.in.under_decoded = b->Decode(job.b_index, depth);
	return f;
}

void TransitionJob::State::Convert(FrameInFlight& f) const {
	if (f.planned.route != FrameRoute::PASS_THROUGH) ConvertInputs(f.in);
}

void TransitionJob::State::Render(int worker, FrameInFlight& f) const {
	if (f.planned.route != FrameRoute::RENDER) return;
	f.effect = hosts[size_t(worker)]->Render(f.job().k, f.in.layer, &f.seconds);
	f.in.layer.reset();
}

// The composite and what the sink prepares of the frame, on the workers. A passed picture is
// prepared here rather than on the converters, so that the encoder's pictures come from the same
// threads either way; one unlike the clip's first (a stream that changes format midway) goes
// through the host's pixels.
void TransitionJob::State::Finish(int p, FrameInFlight& f) {
	if (f.planned.route == FrameRoute::PASS_THROUGH) {
		const PendingFrame& source = f.job().kind == FrameKind::A_ONLY ? f.in.layer_decoded : f.in.under_decoded;
		f.prepared = sink->PreparePicture(f.planned.index, *source.picture(), source.color());
		if (f.prepared) {
			f.in = FrameInputs();
			return;
		}
		ConvertInputs(f.in);
	}
	HostImage frame = ComposeFrame(f, settings.effect.downsample, sink && sink->FlattensAlpha());
	f.in = FrameInputs();
	f.effect = HostImage();
	if (sheet) sheet->Add(p, frame);  // each frame has a cell of its own
	if (sink) f.prepared = sink->Prepare(f.planned.index, std::move(frame));
}

// The frames' one path: decoded ahead on the source thread (and the decoders' threads), converted
// to the host's pixels on the converters, rendered by the hosts (each with its iterate threads),
// composited and encoded on the workers in any order, and written in order by the sink. At most
// plan.threads.window frames are in flight.
JobResult TransitionJob::Run(const std::function<void(const FrameDone&)>& on_frame) {
	State& s = *state_;
	const ThreadPlan& budget = s.plan.threads;
	JobResult result;
	FramePipeline pipe(s.plan.count, budget.window);
	auto decoded = pipe.Source<FrameInFlight>([&](int p) { return s.Decode(p); });
	auto converted = pipe.Stage<FrameInFlight, FrameInFlight>(decoded, budget.convert, ANY_ORDER, [&](int, int, FrameInFlight&& f) {
		s.Convert(f);
		return std::move(f);
	});
	auto effect = pipe.Stage<FrameInFlight, FrameInFlight>(converted, budget.render_hosts, ANY_ORDER, [&](int w, int, FrameInFlight&& f) {
		s.Render(w, f);
		return std::move(f);
	});
	auto encoded = pipe.Stage<FrameInFlight, FrameInFlight>(effect, budget.workers, ANY_ORDER, [&](int, int p, FrameInFlight&& f) {
		s.Finish(p, f);
		return std::move(f);
	});
	pipe.Sink<FrameInFlight>(encoded, [&](int p, FrameInFlight&& f) {
		if (f.planned.route == FrameRoute::RENDER) {
			result.render_seconds += f.seconds;
			++result.rendered;
		}
		if (s.sink) s.sink->Write(f.planned.index, std::move(f.prepared));
		if (on_frame) on_frame(FrameDone{p + 1, f.planned, f.seconds});
	});
	pipe.Run();
	if (s.sink) s.sink->Finish();
	if (s.sheet) {
		SetExrThreads(s.budget > 1 ? s.budget : 0);  // one file: OpenEXR's pool has the whole budget
		WriteImageFile(s.settings.contact_sheet, s.sheet->Image(s.settings.sheet_kind), s.settings.compression);
	}
	return result;
}

}  // namespace tilvane::engine
