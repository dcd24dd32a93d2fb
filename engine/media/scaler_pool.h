// Idle libswscale contexts for conversions that run on several threads at once: a conversion
// borrows a scaler for its kind (made on first use) and gives it back for the next one, so that a
// scaler is set up once per thread that converts rather than once per frame.
#pragma once

#include "engine/media/ffmpeg_util.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tilvane::engine {

class ScalerPool {
public:
	// A scaler borrowed from the pool, given back when the lease ends (also when the conversion
	// throws: a scaler holds no state of the frame).
	class Lease {
	public:
		Lease(ScalerPool& pool, long key, SwsPtr sws) : pool_(&pool), key_(key), sws_(std::move(sws)) {}
		~Lease() {
			if (sws_) pool_->Return(key_, std::move(sws_));
		}
		Lease(Lease&& other) noexcept : pool_(other.pool_), key_(other.key_), sws_(std::move(other.sws_)) {}
		Lease& operator=(Lease&&) = delete;
		SwsContext* get() const { return sws_.get(); }

	private:
		ScalerPool* pool_;
		long key_;
		SwsPtr sws_;
	};

	// An idle scaler of kind `key` (any number that tells the pool's conversions apart), or a new
	// one from `make`, which throws when it cannot make one.
	Lease Borrow(long key, const std::function<SwsPtr()>& make) {
		{
			std::lock_guard<std::mutex> lock(mutex_);
			for (auto it = idle_.begin(); it != idle_.end(); ++it) {
				if (it->first == key) {
					SwsPtr sws = std::move(it->second);
					idle_.erase(it);
					return Lease(*this, key, std::move(sws));
				}
			}
		}
		return Lease(*this, key, make());
	}

private:
	// Without room to keep it, the scaler is freed.
	void Return(long key, SwsPtr sws) noexcept {
		try {
			std::lock_guard<std::mutex> lock(mutex_);
			idle_.emplace_back(key, std::move(sws));
		} catch (...) {
		}
	}

	std::mutex mutex_;
	std::vector<std::pair<long, SwsPtr>> idle_;
};

}  // namespace tilvane::engine
