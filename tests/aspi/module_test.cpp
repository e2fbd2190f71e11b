// The manager inside wnaspi32.so, with drives of the test's own behind it.
#include "aspi_manager.h"
#include "support/held_drive.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

using wnaspi32::AspiManager;
using wnaspi32::Completion;

// A drive that answers every command with one prepared result, after an
// optional hold that the test releases.
class PreparedDrive : public HeldDrive {
 public:
  // Set by the test before it sends. Execute overwrites only the transferred count, so status and
  // sense stay the same for each later command.
  cdrom::CommandResult result;
  uint8_t fill = 0x3C;
  bool inMemory = false;  // what AnswersFromMemory says
  // The bytes of each command, cut to the length the manager passed, in the order in which the
  // drive carried them out.
  std::vector<std::vector<uint8_t>> commands;

  bool AnswersFromMemory(const uint8_t*, size_t, size_t) override { return inMemory; }

  // In deferred mode this runs on the manager's worker thread. PassHold makes it wait while the
  // test holds the drive, and the lock it returns is kept until the end, covering the changes to
  // commands and result.
  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    std::unique_lock<std::mutex> guard = PassHold();
    commands.emplace_back(cdb, cdb + cdbLength);
    // The data is filled whatever the prepared status is, which is why the check condition cases
    // also find 0x3C in the whole buffer.
    std::memset(data, fill, dataLength);
    result.transferred = dataLength;
    return result;
  }
  bool ReadTocMsf(uint8_t*, size_t, uint32_t*) override { return false; }
};

// Maps host adapter, target and LUN to drives it does not own. The function from Lookup keeps a
// pointer to this object, so a Bench must stay where it is and outlive any manager that uses it.
struct Bench {
  std::map<std::tuple<int, int, int>, cdrom::Drive*> drives;
  wnaspi32::DriveLookup Lookup() {
    return [this](uint8_t ha, uint8_t target, uint8_t lun) -> cdrom::Drive* {
      auto found = drives.find({ha, target, lun});
      return found == drives.end() ? nullptr : found->second;
    };
  }
};

// A PreparedDrive at host adapter 1, target 2, behind a manager of two
// host adapters.
struct OneDrive {
  // Member order matters: manager is declared last, so drive and bench exist when its initializer
  // calls Register, and they are destroyed only after the manager, whose worker may still be using
  // them.
  explicit OneDrive(Completion completion = Completion::Deferred) : manager(Register(), 2, completion) {}
  PreparedDrive drive;
  Bench bench;
  AspiManager manager;

 private:
  wnaspi32::DriveLookup Register() {
    bench.drives[{1, 2, 0}] = &drive;
    return bench.Lookup();
  }
};

// Builds a READ CD command for one sector at LBA 16, with all 2352 bytes of it. A null event
// leaves the notify flag out. The sense length of 14 is two less than the area holds, so a test
// can see whether the manager stops in time. The caller must keep the block, the buffer and the
// event alive until the request is complete.
SRB_ExecSCSICmd ReadCdRequest(uint8_t* buffer, HANDLE event, uint8_t ha = 1, uint8_t target = 2) {
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = ha;
  request.SRB_Target = target;
  request.SRB_Flags = SRB_DIR_IN | (event != nullptr ? SRB_EVENT_NOTIFY : 0);
  request.SRB_BufLen = 2352;
  request.SRB_BufPointer = buffer;
  request.SRB_SenseLen = 14;
  request.SRB_CDBLen = 12;
  request.SRB_PostProc = event;
  const uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, 16, 0, 0, 1, 0xF8, 0, 0};
  std::memcpy(request.CDBByte, cdb, sizeof cdb);
  return request;
}

// A timeout of zero only looks. The events in these tests are manual-reset, so looking does not
// use up the signal.
bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

int ThreadCount();

// The kernel lists a thread in /proc/self/task a little after it started and
// still a little after it was joined: waits up to ten seconds for count.
bool ThreadCountBecomes(int count) {
  for (int waited = 0; waited < 10000; ++waited) {
    if (ThreadCount() == count) {
      return true;
    }
    usleep(1000);
  }
  // The loop ends on a sleep, so the count is looked at once more.
  return ThreadCount() == count;
}

// The entries "." and ".." are counted as well, so the result is two more than the number of
// threads. It is good only for comparing one call with another.
int ThreadCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dir != nullptr && readdir(dir) != nullptr) {
    ++count;
  }
  if (dir != nullptr) {
    closedir(dir);
  }
  return count;
}

TEST(ModuleSupportInfo, StatusAndAdapterCount) {
  Bench bench;
  // Bits 8-15 hold the status and bits 0-7 the adapter count: three adapters give 0x0103, and none
  // still gives the success status, 0x0100.
  EXPECT_EQ(0x0100u, AspiManager(bench.Lookup(), 0, Completion::Immediate).SupportInfo());
  EXPECT_EQ(0x0103u, AspiManager(bench.Lookup(), 3, Completion::Deferred).SupportInfo());
}

TEST(ModuleDeviceType, DrivesAnswerAtOnce) {
  OneDrive rig;
  SRB_GDEVBlock query{};
  query.SRB_Cmd = SC_GET_DEV_TYPE;
  query.SRB_HaId = 1;
  query.SRB_Target = 2;
  EXPECT_EQ(SS_COMP, rig.manager.Send(&query));
  EXPECT_EQ(SS_COMP, query.SRB_Status);
  EXPECT_EQ(DTYPE_CDROM, query.SRB_DeviceType);

  // The block is cleared first, so that the status and type left by the first query cannot pass
  // for the second answer. The drive sits at LUN 0, and LUN 1 of the same target has no entry.
  query = SRB_GDEVBlock{};
  query.SRB_Cmd = SC_GET_DEV_TYPE;
  query.SRB_HaId = 1;
  query.SRB_Target = 2;
  query.SRB_Lun = 1;
  EXPECT_EQ(SS_NO_DEVICE, rig.manager.Send(&query));
  EXPECT_EQ(SS_NO_DEVICE, query.SRB_Status);
  EXPECT_EQ(0, query.SRB_DeviceType);
}

TEST(ModuleCommand, OutcomesInBothModes) {
  struct Case {
    const char* name;
    Completion completion;
    bool checkCondition;
  } cases[] = {
      {"immediate, good", Completion::Immediate, false},
      {"immediate, check condition", Completion::Immediate, true},
      {"deferred, good", Completion::Deferred, false},
      {"deferred, check condition", Completion::Deferred, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case starts with an empty command list, which the count of one below
    // relies on.
    OneDrive rig(c.completion);
    if (c.checkCondition) {
      // Wrong sector type, in fixed form.
      rig.drive.result.status = cdrom::kStatusCheckCondition;
      // Byte 2 is the sense key, 5 for illegal request, and byte 12 the additional code. Byte 7
      // announces 10 bytes after the first 8, so 18 in all, more than the 14 the request asks for.
      rig.drive.result.sense[0] = 0x70;
      rig.drive.result.sense[2] = 0x05;
      rig.drive.result.sense[7] = 10;
      rig.drive.result.sense[12] = 0x64;
    }
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<uint8_t> buffer(2352, 0);
    SRB_ExecSCSICmd request = ReadCdRequest(buffer.data(), event);
    // The marker shows which sense bytes were written: bytes 0 to 13 after a check condition, and
    // none after success.
    std::memset(request.SenseArea, 0xEE, sizeof request.SenseArea);

    uint32_t returned = rig.manager.Send(&request);
    uint8_t final = c.checkCondition ? SS_ERR : SS_COMP;
    // An immediate manager returns the final status with the event already signalled. A deferred
    // one returns SS_PENDING even for a command that will fail, so the failure shows only in the
    // block after the wait.
    if (c.completion == Completion::Immediate) {
      EXPECT_EQ(final, returned);
      EXPECT_TRUE(Signalled(event));
    } else {
      EXPECT_EQ(SS_PENDING, returned);
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
    }
    EXPECT_EQ(final, request.SRB_Status);
    EXPECT_EQ(c.checkCondition ? 0x02 : 0x00, request.TargetStatus);
    EXPECT_EQ(std::vector<uint8_t>(2352, 0x3C), buffer);
    ASSERT_EQ(1u, rig.drive.commands.size());
    EXPECT_EQ(std::vector<uint8_t>(request.CDBByte, request.CDBByte + 12), rig.drive.commands[0]);
    if (c.checkCondition) {
      // The drive's sense, as much as the block asked for.
      EXPECT_EQ(0x70, request.SenseArea[0]);
      EXPECT_EQ(0x05, request.SenseArea[2] & 0x0F);
      EXPECT_EQ(0x64, request.SenseArea[12]);
      EXPECT_EQ(0x00, request.SenseArea[13]);
      EXPECT_EQ(0xEE, request.SenseArea[14]);
      EXPECT_EQ(0xEE, request.SenseArea[15]);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(request.SenseArea, request.SenseArea + 16));
    }
    CloseHandle(event);
  }
}

// Pending means pending: nothing is reported complete, and the event stays
// unsignalled, while the drive is still at work.
TEST(ModuleCommand, DeferredCompletesOnlyWhenTheDriveHasAnswered) {
  OneDrive rig;
  // Held before sending; otherwise the worker could finish before the checks for a pending request
  // are made.
  rig.drive.Hold();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<uint8_t> buffer(2352, 0);
  SRB_ExecSCSICmd request = ReadCdRequest(buffer.data(), event);
  EXPECT_EQ(SS_PENDING, rig.manager.Send(&request));
  // 0x102 is WAIT_TIMEOUT: after 50 ms the event is still unsignalled.
  EXPECT_EQ(0x00000102u, WaitForSingleObject(event, 50));
  // The worker thread may write this byte at any moment, so it is read with an atomic load and not
  // a plain one.
  EXPECT_EQ(SS_PENDING, __atomic_load_n(&request.SRB_Status, __ATOMIC_ACQUIRE));
  rig.drive.Release();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
  EXPECT_EQ(SS_COMP, request.SRB_Status);
  CloseHandle(event);

  // Without SRB_EVENT_NOTIFY the caller watches SRB_Status instead.
  SRB_ExecSCSICmd polled = ReadCdRequest(buffer.data(), nullptr);
  EXPECT_EQ(SS_PENDING, rig.manager.Send(&polled));
  while (__atomic_load_n(&polled.SRB_Status, __ATOMIC_ACQUIRE) == SS_PENDING) {
  }
  EXPECT_EQ(SS_COMP, polled.SRB_Status);
}

// Blocks that cannot be carried out complete at once, in either mode.
TEST(ModuleCommand, RefusedBlocks) {
  OneDrive rig;
  std::vector<uint8_t> buffer(2352, 0);

  SRB_ExecSCSICmd noDrive = ReadCdRequest(buffer.data(), nullptr, 0, 0);
  EXPECT_EQ(SS_NO_DEVICE, rig.manager.Send(&noDrive));
  EXPECT_EQ(SS_NO_DEVICE, noDrive.SRB_Status);

  // The block has room for 16 command bytes, so 0 and 17 are the nearest lengths outside the range
  // of 1 to 16.
  for (uint8_t cdbLength : {0, 17}) {
    SRB_ExecSCSICmd badLength = ReadCdRequest(buffer.data(), nullptr);
    badLength.SRB_CDBLen = cdbLength;
    EXPECT_EQ(SS_INVALID_SRB, rig.manager.Send(&badLength));
    EXPECT_EQ(SS_INVALID_SRB, badLength.SRB_Status);
  }
  SRB_ExecSCSICmd noBuffer = ReadCdRequest(nullptr, nullptr);
  EXPECT_EQ(SS_INVALID_SRB, rig.manager.Send(&noBuffer));

  SRB_ExecSCSICmd unknown = ReadCdRequest(buffer.data(), nullptr);
  unknown.SRB_Cmd = 0x00;
  EXPECT_EQ(SS_INVALID_CMD, rig.manager.Send(&unknown));
  // Without a block there is nowhere to store a status, so the return value alone carries the
  // refusal.
  EXPECT_EQ(SS_INVALID_SRB, rig.manager.Send(nullptr));
  EXPECT_TRUE(rig.drive.commands.empty());
}

SRB_Abort AbortOf(void* request) {
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_HaId = 1;
  abort.SRB_ToAbort = request;
  return abort;
}

// An abort answers at once. A request still queued ends with SS_ABORTED
// then and never reaches the drive; the one with the drive ends with
// SS_ABORTED only once the drive has answered, since until then the drive
// may still write into its buffer; one already complete keeps its status.
TEST(ModuleAbort, EndsQueuedAtOnceAndRunningWhenTheDriveAnswers) {
  OneDrive rig;
  rig.drive.Hold();
  HANDLE runningEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE queuedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<uint8_t> buffer(2352, 0), queuedBuffer(2352, 0);
  SRB_ExecSCSICmd running = ReadCdRequest(buffer.data(), runningEvent);
  SRB_ExecSCSICmd queued = ReadCdRequest(queuedBuffer.data(), queuedEvent);
  queued.CDBByte[5] = 17;
  ASSERT_EQ(SS_PENDING, rig.manager.Send(&running));
  ASSERT_EQ(SS_PENDING, rig.manager.Send(&queued));
  // The worker has taken the first one to the drive once the drive holds it.
  for (int k = 0; k < 1000 && rig.drive.Waiting() == 0; ++k) {
    usleep(1000);
  }
  ASSERT_EQ(1, rig.drive.Waiting());

  SRB_Abort abortQueued = AbortOf(&queued);
  EXPECT_EQ(SS_COMP, rig.manager.Send(&abortQueued));
  EXPECT_EQ(SS_COMP, abortQueued.SRB_Status);
  EXPECT_TRUE(Signalled(queuedEvent));
  EXPECT_EQ(SS_ABORTED, queued.SRB_Status);
  EXPECT_EQ(std::vector<uint8_t>(2352, 0), queuedBuffer);

  SRB_Abort abortRunning = AbortOf(&running);
  EXPECT_EQ(SS_COMP, rig.manager.Send(&abortRunning));
  EXPECT_EQ(0x00000102u, WaitForSingleObject(runningEvent, 50));
  rig.drive.Release();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(runningEvent, INFINITE));
  EXPECT_EQ(SS_ABORTED, running.SRB_Status);
  EXPECT_EQ(1u, rig.drive.commands.size());

  // Complete already, or never sent: nothing changes.
  SRB_Abort late = AbortOf(&running);
  EXPECT_EQ(SS_COMP, rig.manager.Send(&late));
  EXPECT_EQ(SS_ABORTED, running.SRB_Status);
  SRB_Abort unknown = AbortOf(nullptr);
  EXPECT_EQ(SS_COMP, rig.manager.Send(&unknown));
  CloseHandle(runningEvent);
  CloseHandle(queuedEvent);
}

// A READ CD whose answer cannot fit in the block's buffer is refused as a
// data overrun before it reaches the drive, which would fill the buffer and
// call the part whole.
TEST(ModuleCommand, ReadThatDoesNotFitIsRefused) {
  for (Completion completion : {Completion::Immediate, Completion::Deferred}) {
    OneDrive rig(completion);
    std::vector<uint8_t> buffer(3 * 2352, 0);
    struct Case {
      uint8_t count, fields, subChannel;
      uint32_t bufLen;
      bool fits;
    } cases[] = {
        {1, 0xF8, 0, 2352, true}, {2, 0xF8, 0, 2352, false}, {3, 0xF8, 0, 3 * 2352, true}, {1, 0xF8, 1, 2352, false},
        {1, 0xF8, 2, 2368, true}, {1, 0x10, 0, 2048, true},  {2, 0x10, 0, 4095, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.count) << " " << int(c.fields) << " " << c.bufLen);
      HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      SRB_ExecSCSICmd request = ReadCdRequest(buffer.data(), event);
      request.CDBByte[1] = c.fields == 0x10 ? 0x08 : 0x00;  // user data of Mode 1, or whole sectors of any type
      request.CDBByte[8] = c.count;
      request.CDBByte[9] = c.fields;
      request.CDBByte[10] = c.subChannel;
      request.SRB_BufLen = c.bufLen;
      const size_t before = rig.drive.commands.size();
      uint32_t sent = rig.manager.Send(&request);
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
      EXPECT_EQ(c.fits ? SS_COMP : SS_ERR, request.SRB_Status);
      EXPECT_EQ(c.fits ? 0 : HASTAT_DO_DU, request.HostAdapterStatus);
      EXPECT_EQ(c.fits ? before + 1 : before, rig.drive.commands.size());
      if (!c.fits) {
        EXPECT_EQ(SS_ERR, sent);
      }
      CloseHandle(event);
    }
  }
}

TEST(ModuleWorker, JoinedWhenTheManagerGoes) {
  int before = ThreadCount();
  {
    OneDrive rig;
    EXPECT_TRUE(ThreadCountBecomes(before));  // no thread before the first deferred command
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<uint8_t> buffer(2352, 0);
    for (int i = 0; i < 3; ++i) {
      // The block lives for one pass of the loop only, so the wait below must finish before the
      // pass ends, or the worker would write to a dead object.
      SRB_ExecSCSICmd request = ReadCdRequest(buffer.data(), event);
      ASSERT_EQ(SS_PENDING, rig.manager.Send(&request));
      WaitForSingleObject(event, INFINITE);
      // A manual-reset event stays signalled. Without this the next wait would return at once,
      // with its request still pending.
      ResetEvent(event);
    }
    // Three commands, one more thread: the worker is kept and used again.
    EXPECT_TRUE(ThreadCountBecomes(before + 1));
    CloseHandle(event);
  }
  EXPECT_TRUE(ThreadCountBecomes(before));
}

// A sector that the drive's layers already hold completes at once even
// when requests are deferred, but never ahead of one still with the worker.
TEST(ModuleCommand, DeferredAnswersFromMemoryAtOnceInOrder) {
  OneDrive rig;
  rig.drive.inMemory = true;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<uint8_t> buffer(2352, 0);
  SRB_ExecSCSICmd request = ReadCdRequest(buffer.data(), event);
  EXPECT_EQ(SS_COMP, rig.manager.Send(&request));
  EXPECT_EQ(SS_COMP, request.SRB_Status);
  EXPECT_TRUE(Signalled(event));
  EXPECT_EQ(std::vector<uint8_t>(2352, 0x3C), buffer);

  rig.drive.inMemory = false;
  rig.drive.Hold();
  HANDLE firstEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SRB_ExecSCSICmd first = ReadCdRequest(buffer.data(), firstEvent);
  EXPECT_EQ(SS_PENDING, rig.manager.Send(&first));
  // The second request could now be answered from memory, but the first is still held, so it has
  // to queue behind it.
  rig.drive.inMemory = true;
  HANDLE secondEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<uint8_t> secondBuffer(2352, 0);
  SRB_ExecSCSICmd second = ReadCdRequest(secondBuffer.data(), secondEvent);
  // Sector 17 instead of 16, so the two requests can be told apart in the drive's command list.
  second.CDBByte[5] = 17;
  EXPECT_EQ(SS_PENDING, rig.manager.Send(&second));
  rig.drive.Release();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(secondEvent, INFINITE));
  // Only the second event was waited for; finding the first already signalled shows that the
  // requests completed in the order sent.
  EXPECT_TRUE(Signalled(firstEvent));
  // Entry 0 is the request answered from memory at the start, so the two queued ones are entries 1
  // and 2.
  ASSERT_EQ(3u, rig.drive.commands.size());
  EXPECT_EQ(16, rig.drive.commands[1][5]);
  EXPECT_EQ(17, rig.drive.commands[2][5]);
  for (HANDLE h : {event, firstEvent, secondEvent}) {
    CloseHandle(h);
  }
}

TEST(ModuleSetting, CompletionMode) {
  // No setting and an empty one both mean immediate, without being treated as a mistake. An
  // unknown word also falls back to immediate, but with a line on standard error.
  EXPECT_EQ(Completion::Immediate, wnaspi32::CompletionFromSetting(nullptr));
  EXPECT_EQ(Completion::Immediate, wnaspi32::CompletionFromSetting(""));
  EXPECT_EQ(Completion::Deferred, wnaspi32::CompletionFromSetting("deferred"));
  EXPECT_EQ(Completion::Immediate, wnaspi32::CompletionFromSetting("immediate"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Completion::Immediate, wnaspi32::CompletionFromSetting("soon"));
  EXPECT_EQ("wnaspi32: WNASPI32_COMPLETION=soon is neither immediate nor deferred; requests complete at once\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace
