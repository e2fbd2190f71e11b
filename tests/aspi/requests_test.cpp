// READ TOC and READ CD through a stand-in manager: the blocks and command
// bytes sent, what reaches the caller, and the wait for a pending request.
#include "disc/alternate_toc.h"
#include "disc/aspi.h"
#include "disc/aspi_library.h"
#include "disc/aspi_transport.h"
#include "disc/chosen_drive.h"
#include "disc/disc_toc.h"
#include "stand_in_manager.h"
#include "support/golden.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class Requests : public testing::Test {
 protected:
  void SetUp() override {
    InstallStandInManager();
    Manager().deviceTypes[{0, 0, 0}] = DTYPE_CDROM;
    // With a single CD-ROM there is nothing to choose, so a drive list or prompt on standard
    // output would be an error; the capture makes it visible.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ChooseAspiDevice(&drive));
    ASSERT_EQ("", testing::internal::GetCapturedStdout());
    // Only the low byte of each part of the address is sent.
    drive.SelectedDevice = CdDevice{0x102, 0x305, 0x201};
  }

  // One sector read as the copy loop reads it; true when it was read.
  bool Read(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome = nullptr) {
    // Takes the outcome when the caller does not ask for it, so ReadSector is handed a real object
    // either way.
    RequestOutcome ignored;
    return drive.ReadSector(lba, form, sector, outcome != nullptr ? outcome : &ignored);
  }

  AspiDrive drive;
  DiscTocImage toc;

  // Copies the whole 16-byte field and not just SRB_CDBLen bytes, so the expected vectors also
  // require the unused tail to be zero.
  static std::vector<uint8_t> Cdb(const SRB_ExecSCSICmd& request) {
    return std::vector<uint8_t>(request.CDBByte, request.CDBByte + sizeof request.CDBByte);
  }
};

// The count includes the entries "." and ".." and the descriptor that opendir itself holds, so it
// means something only when compared with another count taken the same way.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) {
    ++count;
  }
  if (dir != nullptr) {
    closedir(dir);
  }
  return count;
}

TEST_F(Requests, ReadTocBlockAsSent) {
  // A non-zero pattern in the caller's table: zeros seen in the request's buffer then cannot come
  // from a table that happened to be clear.
  std::memset(&toc, 0xAA, sizeof toc);
  // Starts false and turns true only inside the hook, so the test also fails if the hook is never
  // called.
  bool clearedBeforeSending = false;
  Manager().execute = [&](SRB_ExecSCSICmd* request) {
    // Hides the fixture's toc: here it is the buffer that the request carries.
    const uint8_t* toc = request->SRB_BufPointer;
    clearedBeforeSending = true;
    for (size_t i = 0; i < request->SRB_BufLen; ++i) {
      clearedBeforeSending = clearedBeforeSending && toc[i] == 0;
    }
    request->SRB_Status = SS_COMP;
    return SS_COMP;
  };
  EXPECT_TRUE(ReadTocAspi(drive, &toc));
  EXPECT_TRUE(clearedBeforeSending);
  ASSERT_EQ(1u, Manager().requestsAsSent.size());
  const SRB_ExecSCSICmd& sent = Manager().requestsAsSent[0];
  EXPECT_EQ(SC_EXEC_SCSI_CMD, sent.SRB_Cmd);
  EXPECT_EQ(0, sent.SRB_Status);
  EXPECT_EQ(0x02, sent.SRB_HaId);
  // SRB_DIR_IN (0x08) together with SRB_EVENT_NOTIFY (0x40).
  EXPECT_EQ(0x48, sent.SRB_Flags);
  EXPECT_EQ(0u, sent.Reserved);
  EXPECT_EQ(0x05, sent.SRB_Target);
  EXPECT_EQ(0x01, sent.SRB_Lun);
  EXPECT_EQ(0, sent.Reserved2);
  // A 4-byte header and 100 entries of 8 bytes, enough for 99 tracks and the lead-out.
  EXPECT_EQ(804u, sent.SRB_BufLen);
  EXPECT_NE(nullptr, sent.SRB_BufPointer);  // the request's own, copied into toc
  EXPECT_EQ(14, sent.SRB_SenseLen);
  EXPECT_EQ(10, sent.SRB_CDBLen);
  EXPECT_EQ(0, sent.HostAdapterStatus);
  EXPECT_EQ(0, sent.TargetStatus);
  EXPECT_NE(nullptr, sent.SRB_PostProc);
  EXPECT_EQ(std::vector<uint8_t>(20, 0), std::vector<uint8_t>(sent.Reserved3, sent.Reserved3 + 20));
  // Bytes 7 and 8 repeat the buffer length, high byte first: 0x0324 is 804. Byte 1 is zero, which
  // asks for block addresses and not minutes, seconds and frames.
  EXPECT_EQ((std::vector<uint8_t>{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0, 0, 0, 0, 0, 0, 0}), Cdb(sent));
  EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(sent.SenseArea, sent.SenseArea + 16));
}

// Byte 1 holds the expected sector type shifted left by two, bytes 2 to 5 the address with its
// high byte first, byte 8 the sector count and byte 9 the parts wanted: 0x10 is user data alone,
// 0xF8 the whole sector. The address goes out with a zero top byte, so 0x7F123456 is sent as 00 12
// 34 56.
TEST_F(Requests, ReadCdCommandBytes) {
  struct Case {
    int32_t lba;
    SectorForm form;
    std::vector<uint8_t> cdb;
  } cases[] = {
      {0x00123456, SectorForm::UserData, {0xBE, 0x08, 0, 0x12, 0x34, 0x56, 0, 0, 1, 0x10, 0, 0, 0, 0, 0, 0}},
      {0x00123456, SectorForm::Audio, {0xBE, 0x04, 0, 0x12, 0x34, 0x56, 0, 0, 1, 0xF8, 0, 0, 0, 0, 0, 0}},
      {0x7F123456, SectorForm::UserData, {0xBE, 0x08, 0, 0x12, 0x34, 0x56, 0, 0, 1, 0x10, 0, 0, 0, 0, 0, 0}},
      {0, SectorForm::Audio, {0xBE, 0x04, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0, 0, 0, 0, 0}},
      {0x00011850, SectorForm::Form1Data, {0xBE, 0x10, 0, 0x01, 0x18, 0x50, 0, 0, 1, 0x10, 0, 0, 0, 0, 0, 0}},
      {0x00123456, SectorForm::RawData, {0xBE, 0x08, 0, 0x12, 0x34, 0x56, 0, 0, 1, 0xF8, 0, 0, 0, 0, 0, 0}},
      {0x00011850, SectorForm::RawMode2Data, {0xBE, 0x0C, 0, 0x01, 0x18, 0x50, 0, 0, 1, 0xF8, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    // Drops the previous case's block, so that entry 0 below belongs to this case.
    Manager().requestsAsSent.clear();
    unsigned char sector[2352];
    EXPECT_TRUE(Read(c.lba, c.form, sector));
    ASSERT_EQ(1u, Manager().requestsAsSent.size());
    const SRB_ExecSCSICmd& sent = Manager().requestsAsSent[0];
    EXPECT_EQ(c.cdb, Cdb(sent));
    EXPECT_EQ(12, sent.SRB_CDBLen);
    EXPECT_EQ(2352u, sent.SRB_BufLen);
    EXPECT_EQ(0x48, sent.SRB_Flags);
    EXPECT_EQ(14, sent.SRB_SenseLen);
    EXPECT_EQ(0x02, sent.SRB_HaId);
    EXPECT_EQ(0x05, sent.SRB_Target);
    EXPECT_EQ(0x01, sent.SRB_Lun);
  }
}

// Both forms announce 2352 bytes; the caller gets 2048 or 2352 of them.
TEST_F(Requests, EachFormCopiesItsSectorSize) {
  Manager().execute = [](SRB_ExecSCSICmd* request) {
    for (size_t i = 0; i < request->SRB_BufLen; ++i) {
      // The bytes start at 1 and step by 7 modulo 256, so a copy from the wrong offset shows up:
      // one that began at byte 16 would start with 113.
      request->SRB_BufPointer[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    request->SRB_Status = SS_COMP;
    return SS_COMP;
  };
  for (SectorForm form : {SectorForm::UserData, SectorForm::Audio, SectorForm::RawData}) {
    SCOPED_TRACE(static_cast<int>(form));
    // The 64 extra bytes catch a copy that runs past a full sector. For UserData the untouched
    // part begins at byte 2048, so 368 bytes must keep 0xEE.
    std::vector<uint8_t> buffer(2352 + 64, 0xEE);
    EXPECT_TRUE(Read(100, form, buffer.data()));
    size_t copied = form == SectorForm::UserData ? 2048 : 2352;
    for (size_t i = 0; i < buffer.size(); ++i) {
      ASSERT_EQ(i < copied ? static_cast<uint8_t>(i * 7 + 1) : 0xEE, buffer[i]) << "byte " << i;
    }
  }
}

// A request that is already complete is not waited for (its event is never
// signalled here), and the outcome is SRB_Status, not the return value.
TEST_F(Requests, CompletedAtOnce) {
  // The third case tells the two sources apart: the call returns SS_COMP but the block says
  // SS_ERR, and the read has to fail.
  struct Case {
    uint32_t returned;
    uint8_t status;
  } cases[] = {{SS_COMP, SS_COMP}, {SS_ERR, SS_ERR}, {SS_COMP, SS_ERR}, {SS_NO_DEVICE, 0x82}};
  for (const Case& c : cases) {
    Manager().execute = [&](SRB_ExecSCSICmd* request) {
      request->SRB_Status = c.status;
      return c.returned;
    };
    unsigned char sector[2352];
    RequestOutcome read, tocRead;
    EXPECT_EQ(c.status == SS_COMP, Read(0, SectorForm::Audio, sector, &read));
    EXPECT_EQ(c.status, read.status);
    EXPECT_EQ(c.status == SS_COMP, ReadTocAspi(drive, &toc, &tocRead));
    EXPECT_EQ(c.status, tocRead.status);
  }
}

TEST_F(Requests, PendingRequestReturnsOnlyAfterItsEvent) {
  for (uint8_t finalStatus : {SS_COMP, SS_ERR}) {
    SCOPED_TRACE(int(finalStatus));
    // Declared outside the hook so that it can be joined at the end of the pass. Destroying a
    // thread that is still joinable would end the test program.
    std::thread completer;
    std::atomic<bool> signalled{false};
    Manager().execute = [&](SRB_ExecSCSICmd* request) {
      request->SRB_Status = SS_PENDING;
      // The request pointer is captured by value because it is the hook's own parameter, and the
      // hook has returned by the time the thread uses it.
      completer = std::thread([&, request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::memset(request->SRB_BufPointer, 0x5A, request->SRB_BufLen);
        request->SRB_Status = finalStatus;
        signalled = true;
        // Signalled last: the waiting reader may copy the buffer and let go of the block as soon
        // as the event is set, so data, status and flag must be in place before.
        SetEvent(static_cast<HANDLE>(request->SRB_PostProc));
      });
      return SS_PENDING;
    };
    std::vector<uint8_t> sector(2352, 0);
    RequestOutcome outcome;
    bool read = Read(5, SectorForm::Audio, sector.data(), &outcome);
    // The flag is set only after the 100 ms sleep, so finding it true here shows that Read did not
    // return early.
    EXPECT_TRUE(signalled);
    EXPECT_EQ(finalStatus == SS_COMP, read);
    EXPECT_EQ(finalStatus, outcome.status);
    // Holds for SS_ERR too: the buffer's content reaches the caller even when the request failed.
    EXPECT_EQ(std::vector<uint8_t>(2352, 0x5A), sector);
    completer.join();
  }
}

// Every request makes its own event and closes it before returning.
TEST_F(Requests, NoEventOutlivesItsRequest) {
  int before = OpenDescriptors();
  int requests = 0;
  Manager().execute = [&](SRB_ExecSCSICmd* request) {
    ++requests;
    request->SRB_Status = SS_COMP;
    // The event is already set when the hook returns SS_PENDING, so each request takes the waiting
    // path without losing time there.
    SetEvent(static_cast<HANDLE>(request->SRB_PostProc));
    return SS_PENDING;
  };
  unsigned char sector[2352];
  for (int i = 0; i < 50; ++i) {
    Read(i, i % 2 != 0 ? SectorForm::UserData : SectorForm::Audio, sector);
  }
  ReadTocAspi(drive, &toc);
  EXPECT_EQ(before, OpenDescriptors());
  // 50 sector reads and one READ TOC. Without this check, equal descriptor counts could also mean
  // that nothing was sent.
  EXPECT_EQ(51, requests);
}

// A request that the manager never completes: past the bound it is aborted
// and reported as such. When the manager does not end it at the abort, its
// block and buffer stay the manager's (written into later, they must still
// be there) until it signals.
TEST_F(Requests, PendingPastItsBoundIsAbortedAndLeftToTheManager) {
  // A bound of 100 ms keeps the test short and appears as "0.1 s" in the expected messages.
  SetRequestBounds(std::chrono::milliseconds(100), std::chrono::milliseconds(0));
  for (bool endsAtAbort : {false, true}) {
    SCOPED_TRACE(endsAtAbort);
    // Keeps the block's address after the hook has returned. When the abort ends the request, the
    // address is only compared and not followed, since the block need not exist any more.
    SRB_ExecSCSICmd* pending = nullptr;
    Manager().aborted.clear();
    Manager().execute = [&](SRB_ExecSCSICmd* request) {
      pending = request;
      return SS_PENDING;
    };
    Manager().abort = [&](SRB_ExecSCSICmd* request) {
      if (endsAtAbort) {
        request->SRB_Status = SS_ABORTED;
        SetEvent(static_cast<HANDLE>(request->SRB_PostProc));
      }
    };
    uint8_t sector[2352];
    RequestOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read(9, SectorForm::Audio, sector, &outcome));
    // The status is the same whether or not the manager honoured the abort; the difference lies in
    // whether the block is still held, which is checked below.
    EXPECT_EQ(SS_ABORTED, outcome.status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_NE(nullptr, pending);
    EXPECT_EQ(std::vector<void*>{pending}, Manager().aborted);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ("the ASPI manager did not complete the request in 0.1 s, so it was aborted", DescribeOutcome(outcome));
    EXPECT_EQ(endsAtAbort ? 0u : 1u, RequestsHeldForManager());
    if (!endsAtAbort) {
      // Meanwhile the device's next request would queue behind it: not
      // sent, it fails at once.
      const size_t sent = Manager().requestsAsSent.size();
      RequestOutcome behind;
      EXPECT_FALSE(Read(10, SectorForm::Audio, sector, &behind));
      EXPECT_EQ(SS_ABORTED, behind.status);
      EXPECT_EQ(sent, Manager().requestsAsSent.size());
      EXPECT_EQ("not sent: the ASPI manager still holds an earlier request that it did not complete",
                DescribeOutcome(behind));
      // The manager gets round to it at last: its buffer is still there.
      std::memset(pending->SRB_BufPointer, 0x5A, pending->SRB_BufLen);
      // Status first, then the event: the signal gives up the manager's hold, as the count of zero
      // shows, so the block must not be touched after it.
      pending->SRB_Status = SS_ABORTED;
      SetEvent(static_cast<HANDLE>(pending->SRB_PostProc));
      EXPECT_EQ(0u, RequestsHeldForManager());
    }
  }
  // A READ TOC past its bound fails like any refused one.
  Manager().execute = [](SRB_ExecSCSICmd* request) {
    // Stored in the manager because this hook captures nothing and the loop's own pointer is out
    // of scope; the block is ended through it below.
    Manager().lastPending = request;
    return SS_PENDING;
  };
  // With no abort hook the abort has no effect, so the block stays held after the call fails.
  Manager().abort = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadTocFromDevice(drive, &toc));
  EXPECT_BYTES_EQ(
      "Host Adaptor-258, Target-773, Lun-513: the ASPI manager did not complete the request in 0.1 s, so it was "
      "aborted\r\n",
      testing::internal::GetCapturedStderr());
  // Let go of it, so that later requests to the device are sent again.
  SRB_ExecSCSICmd* toc = Manager().lastPending;
  ASSERT_NE(nullptr, toc);
  toc->SRB_Status = SS_ABORTED;
  SetEvent(static_cast<HANDLE>(toc->SRB_PostProc));
  EXPECT_EQ(0u, RequestsHeldForManager());
  // Zeros bring back the default bound, as the next line confirms. The bounds are not part of the
  // fixture, so leaving 100 ms in place would carry over into later tests.
  SetRequestBounds(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  EXPECT_EQ(std::chrono::milliseconds(kRequestBound), RequestBound());
}

// SET CD SPEED moves no data; a refusal is one line naming the device and
// the drive's reason, and the run reads on.
TEST_F(Requests, SetReadSpeed) {
  // The hook reads this by reference, so changing it further down turns the same hook from
  // accepting to refusing.
  uint8_t status = SS_COMP;
  Manager().execute = [&](SRB_ExecSCSICmd* request) {
    request->SRB_Status = status;
    if (status != SS_COMP) {
      // Fixed-format sense: the key 0x05 in byte 2 gives "illegal request", and the code 0x20 in
      // byte 12 gives "invalid command operation code".
      const uint8_t sense[14] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00};
      std::memcpy(request->SenseArea, sense, sizeof sense);
      // CHECK CONDITION. Without this target status the sense bytes would be ignored.
      request->TargetStatus = 0x02;
    }
    return status;
  };
  // 706 is 0x02C2 and goes into bytes 2 and 3, high byte first. The unit is kilobytes per second,
  // so this is about four times audio speed.
  EXPECT_TRUE(SetReadSpeed(drive, 706));
  ASSERT_EQ(1u, Manager().requestsAsSent.size());
  // Refers into the log, so it is used only before the next request, which may make the vector
  // move its elements; the second block is looked up afresh.
  const SRB_ExecSCSICmd& sent = Manager().requestsAsSent[0];
  EXPECT_EQ((std::vector<uint8_t>{0xBB, 0, 0x02, 0xC2, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(sent));
  EXPECT_EQ(12, sent.SRB_CDBLen);
  EXPECT_EQ(0u, sent.SRB_BufLen);

  status = SS_ERR;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SetReadSpeed(drive, 0xFFFF));
  EXPECT_BYTES_EQ(
      "Host Adaptor-258, Target-773, Lun-513: the read speed was not set: illegal request: invalid command operation "
      "code\r\n",
      testing::internal::GetCapturedStderr());
  EXPECT_EQ(0xFF, Manager().requestsAsSent[1].CDBByte[2]);
}

TEST_F(Requests, ReadTocResult) {
  // Refused requests leave standard output empty, while tables that arrive but make no sense are
  // explained there. The last member defaults to 2, and only the second case changes it, to 7.
  struct Case {
    uint8_t status;
    uint8_t first, last;
    bool result;
    std::string out;
    uint8_t secondTrackNumber = 2;  // as the drive lists it
  } cases[] = {
      {SS_COMP, 1, 3, true, ""},
      {SS_COMP, 1, 3, false, "Invalid table of contents: entry 2 is for track 7, not track 2\r\n", 7},
      {SS_ERR, 1, 3, false, ""},
      {0x82, 1, 3, false, ""},
      {SS_COMP, 5, 4, false, "Invalid table of contents: tracks 5 to 4\r\n"},  // no track at all
      {SS_COMP, 0, 5, false, "Invalid table of contents: tracks 0 to 5\r\n"},
      {SS_COMP, 1, 100, false, "Invalid table of contents: tracks 1 to 100\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    Manager().execute = [&](SRB_ExecSCSICmd* request) {
      request->SRB_BufPointer[1] = 0x12;
      request->SRB_BufPointer[2] = c.first;
      request->SRB_BufPointer[3] = c.last;
      // Tracks 300 sectors apart from LBA 0, then the lead-out.
      for (unsigned n = c.first; n <= c.last + 1u && n <= 100u; ++n) {
        uint8_t* entry = request->SRB_BufPointer + 4 + 8 * (n - c.first);
        // 0xAA is the track number of the lead-out. Track 2 is listed under the case's own number,
        // which lets a table contradict its order.
        entry[2] = n > c.last ? 0xAA : n == 2 ? c.secondTrackNumber : static_cast<uint8_t>(n);
        entry[6] = static_cast<uint8_t>((300 * (n - c.first)) >> 8);
        entry[7] = static_cast<uint8_t>(300 * (n - c.first));
      }
      request->SRB_Status = c.status;
      return c.status;
    };
    testing::internal::CaptureStdout();
    ChosenDrive chosen;
    chosen.Aspi = drive;
    // Captured only to keep refusal messages out of the test log; the text is not compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.result, ReadToc(false, chosen, &toc));
    testing::internal::GetCapturedStderr();
    EXPECT_BYTES_EQ(c.out, testing::internal::GetCapturedStdout());
    // A rejected table still reaches the caller: after the case with tracks 5 to 4, FirstTrack is
    // 5.
    EXPECT_EQ(c.first, toc.FirstTrack);
  }
}

// The sense data of a refused request reaches the caller beside the status,
// with the two status bytes, whichever way the manager completes it.
TEST_F(Requests, SenseComesBackBesideTheStatus) {
  for (uint32_t returned : {uint32_t{SS_ERR}, uint32_t{SS_PENDING}}) {
    SCOPED_TRACE(returned);
    Manager().execute = [&](SRB_ExecSCSICmd* request) {
      const uint8_t sense[14] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05};
      std::memcpy(request->SenseArea, sense, sizeof sense);
      request->TargetStatus = 0x02;
      request->SRB_Status = SS_ERR;
      // Only a pending request is waited for, so only then does the event need a signal.
      if (returned == SS_PENDING) {
        SetEvent(static_cast<HANDLE>(request->SRB_PostProc));
      }
      return returned;
    };
    unsigned char sector[2352];
    RequestOutcome outcome;
    EXPECT_FALSE(Read(77, SectorForm::UserData, sector, &outcome));
    EXPECT_TRUE(outcome.sent);
    EXPECT_EQ(SS_ERR, outcome.status);
    EXPECT_EQ(0x02, outcome.targetStatus);
    EXPECT_EQ(3, SenseKey(outcome));
    EXPECT_EQ(0x11, SenseCode(outcome));
    EXPECT_EQ(0x05, SenseQualifier(outcome));
    EXPECT_EQ("medium error: L-EC uncorrectable error", DescribeOutcome(outcome));
  }
}

// What the program says about a refusal, and which refusals end a track.
TEST(RequestOutcomeWords, SayWhyTheDriveRefused) {
  // A refusal with CHECK CONDITION and fixed-format sense: key in byte 2, code in byte 12,
  // qualifier in byte 13.
  auto checked = [](uint8_t key, uint8_t asc, uint8_t ascq) {
    RequestOutcome o;
    o.sent = true;
    o.status = SS_ERR;
    o.targetStatus = 0x02;
    o.sense[0] = 0x70;
    o.sense[2] = key;
    o.sense[12] = asc;
    o.sense[13] = ascq;
    return o;
  };
  // An outcome without sense data, whose wording must come from the three status bytes alone.
  auto plain = [](uint8_t status, uint8_t hostAdapter, uint8_t target) {
    RequestOutcome o;
    o.sent = true;
    o.status = status;
    o.hostAdapterStatus = hostAdapter;
    o.targetStatus = target;
    return o;
  };
  // Descriptor-format sense (0x72) keeps key, code and qualifier in bytes 1 to 3, so 06 29 00 must
  // be read from there and not from the fixed-format places, which are zero here.
  RequestOutcome descriptor = checked(0, 0, 0);
  const uint8_t descriptorSense[4] = {0x72, 0x06, 0x29, 0x00};
  std::memcpy(descriptor.sense, descriptorSense, sizeof descriptorSense);
  // Only 05/64/00 and 05/21/00 end a track; 05/64/01 shares key and code but not the qualifier and
  // does not. Code 3A means no disc with either qualifier tried, and a code without known words,
  // such as C3/07, is printed in hex. The default outcome at the end was never sent.
  struct Case {
    RequestOutcome outcome;
    const char* words;
    bool endOfTrack;
  } cases[] = {
      {checked(0x05, 0x64, 0x00), "illegal request: illegal mode for this track", true},
      {checked(0x05, 0x21, 0x00), "illegal request: logical block address out of range", true},
      {checked(0x05, 0x24, 0x00), "illegal request: invalid field in CDB", false},
      {checked(0x05, 0x64, 0x01), "illegal request: invalid packet size", false},
      {checked(0x03, 0x11, 0x00), "medium error: unrecovered read error", false},
      {checked(0x03, 0x02, 0x00), "medium error: no seek complete", false},
      {checked(0x02, 0x3A, 0x00), "no disc in the drive", false},
      {checked(0x02, 0x3A, 0x02), "no disc in the drive", false},
      {checked(0x02, 0x04, 0x01), "not ready: logical unit is becoming ready", false},
      {checked(0x04, 0x44, 0x00), "hardware error: internal target failure", false},
      {checked(0x06, 0x28, 0x00), "the disc in the drive was changed", false},
      {checked(0x06, 0x28, 0x01), "unit attention: not ready to ready change, medium may have changed", false},
      {checked(0x0B, 0x47, 0x00), "aborted command: SCSI parity error", false},
      {checked(0x03, 0xC3, 0x07), "medium error: additional sense C3/07", false},
      {descriptor, "unit attention: power on, reset, or bus device reset occurred", false},
      {plain(SS_ERR, 0x11, 0), "the device did not answer its selection", false},
      {plain(SS_ERR, 0x09, 0), "the host adapter timed out the request", false},
      {plain(SS_ERR, 0x42, 0), "the host adapter failed the request (status 42)", false},
      {plain(SS_ERR, 0, 0x08), "the device is busy", false},
      {plain(SS_ERR, 0, 0x02), "the device refused without sense data", false},
      {plain(SS_ERR, 0, 0), "the request failed with no reason given", false},
      {plain(SS_NO_DEVICE, 0, 0), "no device answers at this address", false},
      {plain(0x02, 0, 0), "the ASPI manager aborted the request", false},
      {RequestOutcome(), "no event object could be made for the request", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.words, DescribeOutcome(c.outcome));
    EXPECT_EQ(c.endOfTrack, IsEndOfTrack(c.outcome)) << c.words;
  }
  // Sense that the drive left behind without a CHECK CONDITION says nothing.
  RequestOutcome stale = checked(0x03, 0x11, 0x00);
  stale.targetStatus = 0;
  EXPECT_EQ(0, SenseKey(stale));
}

// The alternate method needs no manager: ReadToc hands over unchanged.
TEST(ReadTocAlternate, SendsNoAspiRequest) {
  InstallMissingManager();
  ChosenDrive chosen;  // no manager behind its ASPI side
  chosen.SelectedDrive = 'D';
  DiscTocImage toc;
  testing::internal::CaptureStdout();
  // Whether this succeeds depends on the machine's drive D, so the test compares the two routes
  // with each other and not with a fixed result.
  bool direct = ReadTocDeviceIo('D', &toc);
  bool viaReadToc = ReadToc(true, chosen, &toc);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(direct, viaReadToc);
  EXPECT_TRUE(Manager().requestsAsSent.empty());
}

}  // namespace
