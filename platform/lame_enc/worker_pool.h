// The module's encoding threads: one pool for the whole process, shared by
// every open stream, started with the first job and never ended (a process
// that exits takes them with it; a thread joined at unload could wait for
// ever on Windows, where they are already gone by then).
//
// The pool bounds the jobs not yet run (queued or running) across all
// streams, so that a program that feeds several streams before it
// finishes the first (the next tracks of a disc image) keeps every thread
// busy without holding more than a few jobs' input in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace lame_enc {

class Job {
 public:
  virtual ~Job() = default;
  virtual void Run() = 0;

 private:
  friend class WorkerPool;
  bool done_ = false;  // under the pool's lock
};

class WorkerPool {
 public:
  // workers: how many threads to start at the first job (at least 1).
  explicit WorkerPool(unsigned workers);

  // The pool of the process, with the workers that LAME_ENC_WORKERS allows.
  static WorkerPool& Shared();

  // Runs job on a worker thread; on the caller's thread, before returning,
  // when no worker thread could be started. Waits first while Bound() jobs
  // are queued or running.
  void Start(std::shared_ptr<Job> job);
  // Returns once job has run.
  void Wait(const Job& job);
  // true when job has run.
  bool Done(const Job& job);

  // The threads wanted; how many were started is the pool's own affair.
  unsigned Workers() const { return wanted_; }
  // Jobs queued or running at most: one a thread and one or two waiting,
  // so that a thread that finishes finds its next job while the caller is
  // busy elsewhere (writing a file, reading a sector); more waiting would
  // only hold more samples (a segment's are 1.9 MB) and finish no sooner.
  unsigned Bound() const { return wanted_ + (wanted_ >= 4 ? 2 : 1); }

 private:
  void StartThreads();
  void Serve();

  const unsigned wanted_;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool started_ = false;
  unsigned running_ = 0;     // threads started
  unsigned unfinished_ = 0;  // jobs queued or running on them
};

// LAME_ENC_SEGMENTS: "on" encodes a stream in segments on the worker
// threads, "off" on the caller's thread as one encoder. Unset (or empty),
// the kind of source decides: segments for disc images, which arrive
// faster than one encoder takes them; one encoder behind a drive, which it
// keeps up with, so that no priming is paid for nothing. Any other value
// is reported once on standard error and the source decides.
bool SegmentsFromSetting(const char* setting, bool imageSource);

// A module's setting of its encoding threads (LAME_ENC_WORKERS,
// FLAC_ENC_WORKERS): at most this many (1 or more); by default, and above
// it, one per processor. Any other value is reported once on standard
// error, under the module's name, and the default holds.
unsigned WorkersFromSetting(const char* module, const char* variable, const char* setting, unsigned processors);
// The same from the process's environment and processors.
unsigned WorkersFromEnvironment(const char* module, const char* variable);

// The segments of a stream in the order they were started, handed to take
// as they finish: every one when wait, else those done already, waiting
// only while more than maxInFlight are queued or running. take returns
// false to stop and keep the segment at the head (a buffer too small for
// it); the rest stay for the next call.
template <typename Segment, typename Take>
void TakeFinished(WorkerPool& pool, std::deque<std::shared_ptr<Segment>>& inFlight, size_t maxInFlight, bool wait,
                  Take take) {
  while (!inFlight.empty()) {
    Segment& head = *inFlight.front();
    if (wait || inFlight.size() > maxInFlight) {
      pool.Wait(head);
    } else if (!pool.Done(head)) {
      return;
    }
    if (!take(head)) {
      return;
    }
    inFlight.pop_front();
  }
}

}  // namespace lame_enc
