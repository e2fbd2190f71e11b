// A test drive whose commands can be held as they arrive, to see what the
// layers above do while a drive is still at work.
#pragma once

#include "cdrom/drive.h"

#include <condition_variable>
#include <mutex>

class HeldDrive : public cdrom::Drive {
 public:
  // Commands that arrive from now on wait until Release.
  void Hold() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = true;
  }
  // Commands waiting on the hold now.
  int Waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_;
  }
  // Lets every waiting command on.
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      held_ = false;
    }
    released_.notify_all();
  }

 protected:
  // For Execute: returns once no hold is on, holding lock_, which also
  // guards what the drive records of its commands.
  std::unique_lock<std::mutex> PassHold() {
    std::unique_lock<std::mutex> guard(lock_);
    ++waiting_;
    released_.wait(guard, [this] { return !held_; });
    --waiting_;
    return guard;
  }

  std::mutex lock_;

 private:
  std::condition_variable released_;
  bool held_ = false;
  int waiting_ = 0;
};
