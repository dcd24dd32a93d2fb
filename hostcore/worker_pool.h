// A fixed pool of worker threads that runs the chunks of one job at a time, the calling thread
// taking chunks too. Each Host owns one; nothing is shared between pools.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tilvane::hostcore {

class WorkerPool {
public:
	// `threads` counts the calling thread: 1 runs every job inline; 0 means
	// std::thread::hardware_concurrency().
	explicit WorkerPool(unsigned threads);
	~WorkerPool();
	WorkerPool(const WorkerPool&) = delete;
	WorkerPool& operator=(const WorkerPool&) = delete;

	unsigned Threads() const { return unsigned(workers_.size()) + 1; }

	// Calls task(context, chunk) once for every chunk in [0, chunks), chunks handed out in
	// increasing order to whichever thread is free, and returns when all have finished. Not
	// reentrant: one job at a time per pool.
	using Task = void (*)(void* context, int chunk);
	void Run(int chunks, Task task, void* context);

private:
	struct Job;
	static void Drain(Job& job);
	void WorkerLoop();

	std::vector<std::thread> workers_;
	std::mutex mutex_;
	std::condition_variable wake_;
	std::condition_variable idle_;
	Job* job_ = nullptr;        // the job in progress, under mutex_
	uint64_t generation_ = 0;  // bumped for every job, under mutex_
	int busy_ = 0;             // workers inside the current job, under mutex_
	bool stop_ = false;
};

}  // namespace tilvane::hostcore
