// WorkerPool: workers sleep on a condition variable between jobs and take chunks from an atomic
// counter while a job runs; the job lives on the caller's stack until every worker has left it.
#include "hostcore/worker_pool.h"

#include <algorithm>
#include <atomic>

namespace tilvane::hostcore {

struct WorkerPool::Job {
	Task task;
	void* context;
	int chunks;
	std::atomic<int> next{0};
};

WorkerPool::WorkerPool(unsigned threads) {
	if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
	workers_.reserve(threads - 1);
	for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
	{
		std::lock_guard<std::mutex> lock(mutex_);
		stop_ = true;
	}
	wake_.notify_all();
	for (std::thread& t : workers_) t.join();
}

void WorkerPool::Drain(Job& job) {
	for (;;) {
		const int chunk = job.next.fetch_add(1, std::memory_order_relaxed);
		if (chunk >= job.chunks) return;
		job.task(job.context, chunk);
	}
}

void WorkerPool::WorkerLoop() {
	uint64_t seen = 0;
	std::unique_lock<std::mutex> lock(mutex_);
	for (;;) {
		wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
		if (stop_) return;
		seen = generation_;
		Job* job = job_;
		if (!job) continue;  // woke after that job had already finished
		++busy_;
		lock.unlock();
		Drain(*job);
		lock.lock();
		if (--busy_ == 0) idle_.notify_all();
	}
}

void WorkerPool::Run(int chunks, Task task, void* context) {
	if (chunks <= 0) return;
	Job job{task, context, chunks};
	if (workers_.empty() || chunks == 1) {
		Drain(job);
		return;
	}
	{
		std::lock_guard<std::mutex> lock(mutex_);
		job_ = &job;
		++generation_;
	}
	wake_.notify_all();
	Drain(job);
	std::unique_lock<std::mutex> lock(mutex_);
	// Every chunk is taken once the caller's Drain returns; wait for workers still inside one.
	idle_.wait(lock, [&] { return busy_ == 0; });
	job_ = nullptr;
}

}  // namespace tilvane::hostcore
