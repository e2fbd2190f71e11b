// A drive as a good driver presents it: it waits for the drive to become
// ready before the first command and whenever the drive reports a change
// (unit attention, becoming ready), sends again what failed for a reason
// that passes (aborted, interrupted, a medium error read once more), and
// reads by sector type itself where the drive cannot: it looks at the
// sectors a read of any type brings and refuses the ones of another type,
// as a drive that filters does. After a unit attention that says the disc
// may have changed it reads the table of contents again, and the data
// sectors kept (disc_proof.h) as well: the same table and the same data
// is a reset, and reading goes on; another table, or none, or other data
// under the same table (another pressing), is another disc, and every read
// after fails at once. Everything else, and what does not
// pass, is handed on as the drive answered it. One command at a time
// reaches the drive.
#pragma once

#include "disc_proof.h"
#include "drive_condition.h"
#include "readiness.h"

#include "cdrom/drive.h"

#include <mutex>
#include <string>
#include <vector>

namespace drive_layer {

// How often a failure is sent again before it is handed on.
constexpr int kTransientRepeats = 5;  // aborted, interrupted, unit attention, becoming ready
constexpr int kMediumRepeats = 3;     // medium error, of a one-sector READ CD

class RecoveringDrive : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows the drive.
  RecoveringDrive(cdrom::Drive& drive, std::string name, Pacing pacing, Tell tell);

  // The drive's answer, after the waits and repeats above. NOT READY with
  // no medium (02/3A) is handed on at once and nothing is said for it.
  // A MEDIUM ERROR is repeated only for a READ CD of one sector: a longer
  // one is read again sector by sector by whoever sent it.
  //
  // 05/24/00 to a READ CD that expects CD-DA, Mode 1 or XA Form 1, is sent again as
  // a read of any type for the whole sector; when that one is not refused
  // the same way, the drive cannot filter that type, and such reads are
  // made with any type from then on (one line says so). Their sectors are
  // checked: a data sector (the sync pattern, then a Mode 1 or Mode 2
  // header) where CD-DA was asked for, or anything but a Mode 1 sector
  // (an XA Form 1 sector) where that was, is refused with 05/64/00 after
  // the sectors before it; a data sector is handed on as the fields asked
  // for. A read asking for
  // C2 error pointers or sub-channel data is not checked this way.
  //
  // Once another disc is found in the drive (see above; one line says so),
  // every READ CD, READ (10) and READ (12) is answered at once with
  // 06/28/00 (medium may have changed), for the life of this layer.
  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  // The drive's answer after the same waits, and repeats of what passes.
  cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                  size_t dataLength) override;
  // The drive's table, once the drive is ready (the wait above, before the
  // first command of either kind).
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;
  size_t LargestTransfer() const override { return drive_.LargestTransfer(); }

 private:
  // Passes commands to the drive, noting each unit attention that may mean
  // another disc, whoever sent the command (the readiness wait too).
  class Watched : public cdrom::Drive {
   public:
    Watched(cdrom::Drive& drive, bool* attention) : drive_(drive), attention_(attention) {}
    cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
    cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                    size_t dataLength) override;
    bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
      return drive_.ReadTocMsf(toc, length, errorCode);
    }

   private:
    cdrom::Drive& drive_;
    bool* attention_;
  };

  // The kinds of sector that a read of any type is checked for.
  enum class Wanted { Audio, Mode1, Form1 };

  cdrom::CommandResult ExecuteLocked(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength);
  cdrom::CommandResult Repeat(uint8_t* command, size_t cdbLength, uint8_t* data, size_t dataLength);
  cdrom::CommandResult ReadAnyType(const uint8_t* command, Wanted wanted, uint8_t* data, size_t dataLength);
  void AwaitReady();
  // After a unit attention: reads the table again and compares it with the
  // one read before.
  void CheckDisc();
  // Reads the table into *table the way it was last read: Good, or what
  // the drive's refusal says.
  Condition ReadTable(std::vector<uint8_t>* table);
  // Reads the kept data sectors again: true when each reads as before;
  // false, with *differs the first that does not.
  bool SameData(uint32_t* differs);
  void KeepTable(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength);

  cdrom::Drive& drive_;
  const std::string name_;
  const Pacing pacing_;
  const Tell tell_;

  std::mutex commands_;     // one command, with its waits and repeats, at a time; guards what follows
  bool attention_ = false;  // a unit attention since the disc was last checked
  Watched watched_;
  bool readied_ = false;
  bool toldWaiting_ = false;
  bool cannotFilterAudio_ = false;
  bool cannotFilterData_ = false;
  bool discChanged_ = false;

  // The table of contents as last read, and how: READ TOC (the command
  // kept) or the system's call (tableCdb_ empty). Empty: not read yet.
  std::vector<uint8_t> table_;
  std::vector<uint8_t> tableCdb_;
  size_t tableLength_ = 0;  // the data length the table was read with
  DiscProof proof_;         // data sectors of the disc the table is of
};

}  // namespace drive_layer
