/*
 * Runs jobs on detached threads that share one queue. One mutex guards the queue, the counts and
 * each job's done flag. Start adds a job at the back; Serve takes it from the front, runs it with
 * the lock released, marks it done and wakes the threads held in Wait or at Start's bound. The
 * functions at the end turn a setting's text into a choice or a thread count, with a default for
 * text they can't use.
 */
#include "worker_pool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace lame_enc {

WorkerPool::WorkerPool(unsigned workers) : wanted_(workers == 0 ? 1 : workers) {}

WorkerPool& WorkerPool::Shared() {
  // Never deleted: the detached threads go on using the pool's lock and queue until the process
  // ends.
  static WorkerPool* const pool = new WorkerPool(WorkersFromEnvironment("lame_enc", "LAME_ENC_WORKERS"));
  return *pool;
}

// Start calls this with the lock held, so new threads block in Serve until it is released.
// started_ is set first, so a failure isn't tried again; threads already running stay in use.
void WorkerPool::StartThreads() {
  started_ = true;
  for (unsigned k = 0; k < wanted_; ++k) {
    try {
      std::thread(&WorkerPool::Serve, this).detach();
      ++running_;
    } catch (const std::system_error& failure) {
      if (running_ == 0) {
        std::fprintf(stderr, "lame_enc: cannot start an encoding thread (%s); encoding on the calling thread\n",
                     failure.what());
      } else {
        std::fprintf(stderr, "lame_enc: cannot start more than %u of %u encoding threads (%s)\n", running_, wanted_,
                     failure.what());
      }
      std::fflush(stderr);
      return;
    }
  }
}

void WorkerPool::Start(std::shared_ptr<Job> job) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (!started_) {
      StartThreads();
    }
    if (running_ != 0) {
      // The wait releases the lock, letting workers finish. With 4 workers wanted the bound is 6,
      // so a seventh job waits here.
      finished_.wait(guard, [this] { return unfinished_ < Bound(); });
      ++unfinished_;
      queue_.push_back(std::move(job));
      work_.notify_one();
      return;
    }
  }
  job->Run();
  std::lock_guard<std::mutex> guard(lock_);
  job->done_ = true;
}

void WorkerPool::Wait(const Job& job) {
  std::unique_lock<std::mutex> guard(lock_);
  finished_.wait(guard, [&job] { return job.done_; });
}

bool WorkerPool::Done(const Job& job) {
  std::lock_guard<std::mutex> guard(lock_);
  return job.done_;
}

void WorkerPool::Serve() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    work_.wait(guard, [this] { return !queue_.empty(); });
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    job->Run();
    guard.lock();
    job->done_ = true;
    --unfinished_;
    // Waiters have different conditions, so waking just one could pick a thread whose job isn't
    // done.
    finished_.notify_all();
  }
}

bool SegmentsFromSetting(const char* setting, bool imageSource) {
  if (setting == nullptr || *setting == '\0') {
    return imageSource;
  }
  if (std::strcmp(setting, "on") == 0) {
    return true;
  }
  if (std::strcmp(setting, "off") == 0) {
    return false;
  }
  std::fprintf(stderr, "lame_enc: LAME_ENC_SEGMENTS=%s is neither on nor off; %s\n", setting,
               imageSource ? "a disc image is encoded in segments" : "a drive's audio is encoded by one encoder");
  std::fflush(stderr);
  return imageSource;
}

unsigned WorkersFromSetting(const char* module, const char* variable, const char* setting, unsigned processors) {
  if (setting == nullptr || *setting == '\0') {
    return processors;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long wanted = std::strtoul(setting, &end, 10);
  // strtoul also takes leading blanks and a sign, so the first character must be a digit; "4x"
  // fails at *end.
  if (errno != 0 || *end != '\0' || wanted == 0 || setting[0] < '0' || setting[0] > '9') {
    std::fprintf(stderr, "%s: %s=%s is not a count of threads from 1; one per processor (%u)\n", module, variable,
                 setting, processors);
    std::fflush(stderr);
    return processors;
  }
  return wanted < processors ? static_cast<unsigned>(wanted) : processors;
}

unsigned WorkersFromEnvironment(const char* module, const char* variable) {
  unsigned processors = std::thread::hardware_concurrency();
  return WorkersFromSetting(module, variable, std::getenv(variable), processors == 0 ? 1 : processors);
}

}  // namespace lame_enc
