// The frame pipeline: stages joined by fixed-capacity queues, each frame owned by one stage at a
// time, work on several frames at once, order restored where a stage needs it, and the first error
// stopping every stage. The command's only path for frames.
//
// A pipeline is built from a source, any number of stages and a sink, then Run():
//
//     FramePipeline pipe(frames, window);
//     auto decoded = pipe.Source<Decoded>([&](int i) { return Decode(i); });
//     auto rendered = pipe.Stage<Decoded, Rendered>(decoded, 1, ORDERED, [&](int, int i, Decoded&& d) { ... });
//     auto encoded = pipe.Stage<Rendered, Encoded>(rendered, workers, ANY_ORDER, [&](int w, int i, Rendered&& r) { ... });
//     pipe.Sink<Encoded>(encoded, [&](int i, Encoded&& e) { Commit(i, std::move(e)); });
//     pipe.Run();  // rethrows the first error
//
// Invariants:
// - The source makes frames 0 .. frames-1 in increasing order, on one thread.
// - An ORDERED stage has one worker and sees its frames in increasing order (it holds early
//   arrivals back); an ANY_ORDER stage hands frames to whichever of its workers is free. The sink is
//   ordered: it sees every frame once, in increasing order, so what it writes does not depend on how
//   the stages were scheduled.
// - At most `window` frames are in flight: the source starts frame i only once the sink has
//   finished frame i - window. Memory is bounded whatever the number of frames; with a window of 1
//   exactly one frame exists at a time and the stages take turns, a one-frame-at-a-time run.
// - Frames are move-only values handed from stage to stage; a stage owns a frame while it works
//   on it. A queue's capacity is fixed when the pipeline is built.
// - The first exception thrown by any stage (or the sink) stops the pipeline: no stage starts
//   another frame, every queue is emptied (frames in it are destroyed, so whatever they hold is
//   released), and Run() rethrows that exception once, after every thread has ended. Exceptions
//   that other stages throw while stopping are dropped.
#pragma once

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tilvane::engine {

enum StageOrder { ANY_ORDER, ORDERED };

class FramePipeline;

namespace pipeline_detail {

// What every queue and stage of one pipeline share: the first error, the frame it belongs to and
// the stop. A failing frame ends the run where a one-frame-at-a-time run would have ended it: the
// frames before it go on to the sink, the frames after it are dropped, and the pipeline stops when
// the sink reaches the failing frame (at once when it is there already).
struct Control {
	std::mutex mutex;
	std::exception_ptr error;
	int fail_index = INT_MAX;  // the earliest failing frame; INT_MAX: none
	int sunk_next = 0;         // the next frame the sink waits for
	bool stopped = false;
	std::vector<std::function<void()>> on_stop;  // wake every waiting thread

	// Frame `index` failed with `e`. The earliest frame's error is the one reported, as in a run that
	// takes one frame at a time.
	void FailFrame(int index, std::exception_ptr e) {
		std::unique_lock<std::mutex> lock(mutex);
		if (index < fail_index) {
			fail_index = index;
			error = std::move(e);
		}
		if (fail_index <= sunk_next) StopLocked(lock);
	}
	// A failure outside any frame (a thread that could not start): stop at once.
	void FailNow(std::exception_ptr e) {
		std::unique_lock<std::mutex> lock(mutex);
		if (!error) error = std::move(e);
		fail_index = std::min(fail_index, sunk_next);
		StopLocked(lock);
	}
	// The sink finished frame next - 1.
	void Sunk(int next) {
		std::unique_lock<std::mutex> lock(mutex);
		sunk_next = next;
		if (fail_index <= sunk_next) StopLocked(lock);
	}
	// No stage works on frame `index` any more: the pipeline stopped, or an earlier frame failed.
	bool Skip(int index) {
		std::lock_guard<std::mutex> lock(mutex);
		return stopped || index > fail_index;
	}
	bool Stopped() {
		std::lock_guard<std::mutex> lock(mutex);
		return stopped;
	}

private:
	void StopLocked(std::unique_lock<std::mutex>& lock) {
		if (stopped) return;
		stopped = true;
		const std::vector<std::function<void()>> wake = on_stop;
		lock.unlock();
		for (const auto& f : wake) f();
	}
};

// A bounded first-in first-out queue of (frame index, frame) between two stages, any number of
// producers and consumers. Pop() answers nothing once the queue is closed and empty, or stopped.
template <class T>
class Queue {
public:
	Queue(size_t capacity, int producers) : capacity_(std::max<size_t>(capacity, 1)), producers_(producers) {
		ring_.resize(capacity_);
	}

	// False when the pipeline stopped; the frame is then dropped.
	bool Push(int index, T&& value) {
		std::unique_lock<std::mutex> lock(mutex_);
		not_full_.wait(lock, [&] { return stopped_ || count_ < capacity_; });
		if (stopped_) return false;
		ring_[(head_ + count_) % capacity_].emplace(index, std::move(value));
		++count_;
		not_empty_.notify_one();
		return true;
	}

	std::optional<std::pair<int, T>> Pop() {
		std::unique_lock<std::mutex> lock(mutex_);
		not_empty_.wait(lock, [&] { return stopped_ || count_ > 0 || producers_ == 0; });
		if (stopped_ || count_ == 0) return std::nullopt;
		std::optional<std::pair<int, T>> item = std::move(ring_[head_]);
		ring_[head_].reset();
		head_ = (head_ + 1) % capacity_;
		--count_;
		not_full_.notify_one();
		return item;
	}

	// One producer has finished; the queue closes when the last one has.
	void ProducerDone() {
		std::lock_guard<std::mutex> lock(mutex_);
		if (--producers_ == 0) not_empty_.notify_all();
	}

	// Drops every frame held and wakes every waiting thread for good.
	void Stop() {
		std::vector<std::optional<std::pair<int, T>>> dropped;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			stopped_ = true;
			dropped.swap(ring_);
			count_ = 0;
		}
		not_full_.notify_all();
		not_empty_.notify_all();
		// `dropped` is destroyed here, outside the lock: a frame's destructor may take time.
	}

private:
	std::mutex mutex_;
	std::condition_variable not_full_, not_empty_;
	std::vector<std::optional<std::pair<int, T>>> ring_;
	const size_t capacity_;
	size_t head_ = 0, count_ = 0;
	int producers_;
	bool stopped_ = false;
};

}  // namespace pipeline_detail

// The output of a source or stage, to be named as the input of the next one.
template <class T>
class StageOutput {
	friend class FramePipeline;
	std::shared_ptr<pipeline_detail::Queue<T>> queue;
};

class FramePipeline {
public:
	// `window` >= 1 frames in flight at most; each queue holds up to `window` frames.
	FramePipeline(int frames, int window)
	    : frames_(frames), window_(std::max(window, 1)), control_(std::make_shared<pipeline_detail::Control>()) {
		control_->on_stop.push_back([this] {
			{
				std::lock_guard<std::mutex> lock(window_mutex_);
			}
			window_open_.notify_all();
		});
	}
	~FramePipeline() { Join(); }
	FramePipeline(const FramePipeline&) = delete;
	FramePipeline& operator=(const FramePipeline&) = delete;

	// make(i) returns frame i; called on one thread, i = 0, 1, ... in order.
	template <class Out, class Make>
	StageOutput<Out> Source(Make make) {
		StageOutput<Out> out = NewQueue<Out>(1);
		auto shared_make = std::make_shared<Make>(std::move(make));
		bodies_.push_back([this, shared_make, q = out.queue] {
			for (int i = 0; i < frames_; ++i) {
				if (!WaitForWindow(i) || control_->Skip(i)) break;
				std::optional<Out> frame;
				try {
					frame.emplace((*shared_make)(i));
				} catch (...) {
					control_->FailFrame(i, std::current_exception());
					break;
				}
				if (!q->Push(i, std::move(*frame))) break;
			}
			q->ProducerDone();
		});
		return out;
	}

	// work(worker, i, in) returns frame i's output, on `workers` threads (worker 0 .. workers-1).
	// An ORDERED stage has one worker and takes its frames in increasing order.
	template <class In, class Out, class Work>
	StageOutput<Out> Stage(const StageOutput<In>& input, int workers, StageOrder order, Work work) {
		if (order == ORDERED) workers = 1;
		workers = std::max(workers, 1);
		StageOutput<Out> out = NewQueue<Out>(workers);
		auto shared_work = std::make_shared<Work>(std::move(work));
		for (int w = 0; w < workers; ++w) {
			bodies_.push_back([this, w, order, shared_work, in = input.queue, q = out.queue] {
				// False once the pipeline has stopped.
				auto each = [&](int i, In&& frame) {
					if (control_->Skip(i)) return !control_->Stopped();
					std::optional<Out> done;
					try {
						done.emplace((*shared_work)(w, i, std::move(frame)));
					} catch (...) {
						control_->FailFrame(i, std::current_exception());
						return !control_->Stopped();
					}
					return q->Push(i, std::move(*done));
				};
				if (order == ORDERED) {
					InOrder(*in, each);
				} else {
					while (auto item = in->Pop()) {
						if (!each(item->first, std::move(item->second))) break;
					}
				}
				q->ProducerDone();
			});
		}
		return out;
	}

	// take(i, in) consumes frame i; called on one thread, in increasing order of i.
	template <class In, class Take>
	void Sink(const StageOutput<In>& input, Take take) {
		auto shared_take = std::make_shared<Take>(std::move(take));
		bodies_.push_back([this, shared_take, in = input.queue] {
			InOrder(*in, [&](int i, In&& frame) {
				if (control_->Skip(i)) return false;
				try {
					// The frame ends here, before the window lets the source make another.
					In done = std::move(frame);
					(*shared_take)(i, std::move(done));
				} catch (...) {
					control_->FailFrame(i, std::current_exception());
					return false;
				}
				FrameDone();
				control_->Sunk(i + 1);
				return !control_->Stopped();
			});
		});
	}

	// Runs every stage to the end and rethrows the first error. Call once.
	void Run() {
		try {
			for (auto& body : bodies_) {
				threads_.emplace_back([this, body = std::move(body)] {
					try {
						body();
					} catch (...) {
						control_->FailNow(std::current_exception());  // the pipeline's own failure
					}
				});
			}
		} catch (...) {
			control_->FailNow(std::current_exception());  // a thread could not be started
		}
		bodies_.clear();
		Join();
		if (control_->error) std::rethrow_exception(control_->error);
	}

	// The most frames that were in flight at once (started by the source, not yet finished by the
	// sink), for tests and reports.
	int peak_in_flight() const {
		std::lock_guard<std::mutex> lock(window_mutex_);
		return peak_in_flight_;
	}

private:
	template <class T>
	StageOutput<T> NewQueue(int producers) {
		StageOutput<T> out;
		out.queue = std::make_shared<pipeline_detail::Queue<T>>(size_t(window_), producers);
		std::weak_ptr<pipeline_detail::Queue<T>> weak = out.queue;
		std::lock_guard<std::mutex> lock(control_->mutex);
		control_->on_stop.push_back([weak] {
			if (auto q = weak.lock()) q->Stop();
		});
		return out;
	}

	// Calls each(i, frame) for the queue's frames in increasing order of i, holding early ones
	// back (never more than the window's worth); stops when each() answers false.
	template <class T, class Each>
	void InOrder(pipeline_detail::Queue<T>& in, Each each) {
		std::map<int, T> early;
		int next = 0;
		while (auto item = in.Pop()) {
			early.emplace(item->first, std::move(item->second));
			item.reset();
			for (auto it = early.find(next); it != early.end(); it = early.find(next)) {
				T frame = std::move(it->second);
				early.erase(it);
				if (!each(next, std::move(frame))) return;
				++next;
			}
		}
	}

	// The source's wait before frame i: false when the pipeline stopped.
	bool WaitForWindow(int i) {
		std::unique_lock<std::mutex> lock(window_mutex_);
		window_open_.wait(lock, [&] { return i < finished_ + window_ || control_->Stopped(); });
		if (control_->Stopped()) return false;
		peak_in_flight_ = std::max(peak_in_flight_, i + 1 - finished_);
		return true;
	}

	void FrameDone() {
		{
			std::lock_guard<std::mutex> lock(window_mutex_);
			++finished_;
		}
		window_open_.notify_all();
	}

	void Join() {
		for (std::thread& t : threads_) {
			if (t.joinable()) t.join();
		}
		threads_.clear();
	}

	const int frames_;
	const int window_;
	std::shared_ptr<pipeline_detail::Control> control_;
	std::vector<std::function<void()>> bodies_;
	std::vector<std::thread> threads_;

	mutable std::mutex window_mutex_;
	std::condition_variable window_open_;
	int finished_ = 0;  // frames the sink has finished, under window_mutex_
	int peak_in_flight_ = 0;
};

}  // namespace tilvane::engine
