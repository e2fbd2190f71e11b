/*
 * Finds the srN nodes of a folder, opens them in number order and wraps each descriptor in a drive
 * object that owns it. Commands in either direction meet in one SG_IO routine, which sorts the
 * outcome into a failed ioctl, a host-side failure or the drive's own answer. The table of
 * contents takes another path, through the kernel's CD-ROM ioctls. Commands that change settings
 * first try to open a second, writable descriptor, which then carries every later SG_IO command.
 */
#include "cdrom/real_drives.h"

#include "cdrom/linux_drive_errors.h"
#include "cdrom/linux_queue_limit.h"
#include "cdrom/system_drive.h"
#include "scsi/mmc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace cdrom {
namespace {

using namespace scsi;

// The device's own limit on one command's transfer, from sysfs; 0 when it
// cannot be read.
size_t SysfsTransferLimit(int fd) {
  // st_rdev is the device that the node stands for; st_dev would be the file system holding the
  // node.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode)) {
    return 0;
  }
  return QueueTransferLimit(QueueDirOf(major(info.st_rdev), minor(info.st_rdev)));
}

class LinuxDrive : public SystemDrive {
 public:
  // The base is built before fd_ is set, so the limit is read through the parameter. The object
  // owns fd from here on.
  LinuxDrive(int fd, std::string path) : SystemDrive(SysfsTransferLimit(fd)), fd_(fd), path_(std::move(path)) {}
  ~LinuxDrive() override {
    if (writeFd_ >= 0) {
      ::close(writeFd_);
    }
    ::close(fd_);
  }

  CommandResult Send(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    return Transfer(cdb, cdbLength, data, dataLength, SG_DXFER_FROM_DEV);
  }

  // The SG_IO header has one non-const pointer for both directions; with SG_DXFER_TO_DEV the
  // kernel only reads from it.
  CommandResult SendOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) override {
    return Transfer(cdb, cdbLength, const_cast<uint8_t*>(data), dataLength, SG_DXFER_TO_DEV);
  }

 private:
  CommandResult Transfer(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength, int direction) {
    if (InWriteGroup(cdb[0])) {
      OpenForWriting();
    }
    uint8_t command[16];
    std::memcpy(command, cdb, cdbLength);
    uint8_t sense[64] = {};
    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    // Without data the direction must say so, whichever of the two callers asked.
    io.dxfer_direction = dataLength ? direction : SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(cdbLength);
    io.cmdp = command;
    io.dxfer_len = static_cast<unsigned>(dataLength);
    io.dxferp = data;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = kSgIoTimeoutMs;
    // A negative return means that the ioctl itself failed, so io holds no answer and errno is the
    // only evidence. Status and sense are looked at only after this.
    if (::ioctl(writeFd_ >= 0 ? writeFd_ : fd_, SG_IO, &io) < 0) {
      return Told(FailedSgIo(errno, command[0], dataLength), path_, &told_);
    }
    // Through libata an ATAPI drive's residual reads 0 whatever arrived, so
    // this is what the kernel says, not a measure of the data.
    const size_t moved =
        io.resid > 0 && static_cast<size_t>(io.resid) <= dataLength ? dataLength - io.resid : dataLength;
    if ((io.info & SG_INFO_OK_MASK) == SG_INFO_OK) {
      CommandResult good;
      // With dataLength 2352 and a residual of 304 this is 2048; a residual that is zero, negative
      // or larger than dataLength counts as a full transfer.
      good.transferred = moved;
      return good;
    }
    CommandResult result;
    DriverFailure failure;
    // The host side is asked first, because its failure means the status and sense are not the
    // drive's answer. Next, sense bytes count even without a CHECK CONDITION status. Any status
    // left over becomes ABORTED COMMAND, so a caller that reads sense finds some.
    if (HostFailure(io.host_status, io.driver_status, io.status, io.sb_len_wr > 0, &failure)) {
      result = Told(failure, path_, &told_);
    } else if (io.status == kStatusCheckCondition || io.sb_len_wr > 0) {
      result = DriveSense(sense, io.sb_len_wr);
    } else {
      result = CheckCondition(kSenseAbortedCommand, 0, 0);
    }
    result.transferred = moved;
    return result;
  }

 public:
  // Builds the whole table locally and copies it out only once every entry has been read, so a
  // failure leaves toc untouched.
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    uint8_t table[kTocMsfSize] = {};
    cdrom_tochdr header;
    if (::ioctl(fd_, CDROMREADTOCHDR, &header) < 0) {
      return Failed(errorCode);
    }
    // Entries of 8 bytes start after the 4-byte header, and at is the offset of the next one.
    size_t at = 4;
    auto addEntry = [&](uint8_t number) {
      cdrom_tocentry entry;
      std::memset(&entry, 0, sizeof entry);
      entry.cdte_track = number;
      entry.cdte_format = CDROM_MSF;
      if (::ioctl(fd_, CDROMREADTOCENTRY, &entry) < 0) {
        return false;
      }
      // 99 tracks and the lead-out take 4 + 100 * 8 = 804 bytes, exactly the table; an entry
      // beyond that is dropped without failing the read.
      if (at + 8 > kTocMsfSize) {
        return true;
      }
      uint8_t* out = table + at;
      // ADR goes in the high half and control in the low half: ADR 1 with control 4 gives 0x14.
      // The bytes not set here stay 0 from the table's initialisation.
      out[1] = static_cast<uint8_t>((entry.cdte_adr & 0x0F) << 4 | (entry.cdte_ctrl & 0x0F));
      out[2] = number;
      out[5] = entry.cdte_addr.msf.minute;
      out[6] = entry.cdte_addr.msf.second;
      out[7] = entry.cdte_addr.msf.frame;
      at += 8;
      return true;
    };
    for (unsigned track = header.cdth_trk0; track <= header.cdth_trk1 && track <= 99; ++track) {
      if (!addEntry(static_cast<uint8_t>(track))) {
        return Failed(errorCode);
      }
    }
    if (!addEntry(CDROM_LEADOUT)) {
      return Failed(errorCode);
    }
    // The length field leaves out its own two bytes: one track and the lead-out end at 20, so it
    // holds 18. It describes the full table even when the caller's buffer takes less.
    PutBe16(table, static_cast<uint32_t>(at - 2));
    table[2] = header.cdth_trk0;
    table[3] = header.cdth_trk1;
    if (toc) {
      std::memcpy(toc, table, std::min(length, sizeof table));
    }
    if (errorCode) {
      *errorCode = 0;
    }
    return true;
  }

 private:
  // The kernel's command filter lets these through only on a node opened
  // for writing (or to CAP_SYS_RAWIO): they change the drive's settings.
  static bool InWriteGroup(uint8_t opcode) {
    return opcode == kOpSetCdSpeed || opcode == kOpModeSelect6 || opcode == kOpModeSelect10 ||
           opcode == kOpSetStreaming;
  }

  // The first command that needs it opens the node again for reading and
  // writing; the read-only one stays open, keeping the drive to ourselves
  // when it was opened alone. Refused, the commands go read-only and the
  // system may refuse them in turn: one line says why.
  void OpenForWriting() {
    if (triedWriting_) {
      return;
    }
    // Set before the attempt, so a refused open is neither repeated nor reported again for each
    // later command.
    triedWriting_ = true;
    writeFd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writeFd_ < 0) {
      std::fprintf(stderr,
                   "CD drive %s: cannot open it for writing (%s), so its settings (the speed) are sent "
                   "read-only\n",
                   path_.c_str(), std::strerror(errno));
      std::fflush(stderr);
    }
  }

  // Reads errno, so it must be called straight after the failed ioctl, before anything else can
  // change it.
  static bool Failed(uint32_t* errorCode) {
    const bool notReady = errno == ENOMEDIUM || errno == EIO || errno == ENXIO;
    if (errorCode) {
      *errorCode = notReady ? kErrorNotReady : kErrorIoDevice;
    }
    return false;
  }

  int fd_;
  // -1 until OpenForWriting succeeds; Transfer then prefers it to fd_.
  int writeFd_ = -1;
  bool triedWriting_ = false;
  std::string path_;
  // Kept per drive, so each drive reports a kind of trouble once for itself.
  ToldOnce told_;
};

// The N of "srN", or -1 for any other name.
long DeviceNumber(const char* name) {
  if (std::strncmp(name, "sr", 2) != 0 || !name[2]) {
    return -1;
  }
  long number = 0;
  for (const char* p = name + 2; *p; ++p) {
    // Testing the size before multiplying keeps the number at 1000009 or less, so a long run of
    // digits cannot overflow.
    if (*p < '0' || *p > '9' || number > 100000) {
      return -1;
    }
    number = number * 10 + (*p - '0');
  }
  return number;
}

std::string WhyNotOpened(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied; add yourself to the cdrom group";
    case EBUSY:
      return "busy: another program holds the drive";
    case ENXIO:
    case ENODEV:
      return "no drive answers at this node";
    default:
      return std::string("cannot open it (") + std::strerror(error) + ")";
  }
}

}  // namespace

std::vector<FoundDrive> ScanRealDrives(const std::string& deviceDir, std::string* messages) {
  // Sorting by number first puts sr2 before sr10, which sorting by name would reverse.
  std::vector<std::pair<long, std::string>> nodes;
  if (DIR* dir = ::opendir(deviceDir.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      long number = DeviceNumber(entry->d_name);
      if (number >= 0) {
        nodes.emplace_back(number, deviceDir + "/" + entry->d_name);
      }
    }
    ::closedir(dir);
  }
  std::sort(nodes.begin(), nodes.end());

  std::vector<FoundDrive> found;
  for (const auto& node : nodes) {
    const std::string& path = node.second;
    auto passOver = [&](const std::string& why) { *messages += "CD drive " + path + " passed over: " + why + "\n"; };
    // Alone if we can, so that no burner starts on the drive meanwhile; a
    // drive that another program holds is still read shared, as reads
    // disturb nobody, but the user is told.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_EXCL);
    if (fd < 0 && errno == EBUSY) {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        *messages += "CD drive " + path + " is in use by another program; reading it shared\n";
      }
    }
    if (fd < 0) {
      // errno is from the last open tried: the shared one if the drive was busy, else the
      // exclusive one.
      passOver(WhyNotOpened(errno));
      continue;
    }
    int idLun[2] = {0, 0};
    if (::ioctl(fd, CDROM_GET_CAPABILITY, 0) < 0 || ::ioctl(fd, SCSI_IOCTL_GET_IDLUN, idLun) < 0) {
      ::close(fd);
      passOver("not a CD drive");
      continue;
    }
    FoundDrive drive;
    drive.path = path;
    // The first word packs the target in its low byte and the LUN in the next: 0x0102 is target 2,
    // LUN 1. The remainder keeps both within 0 to 7.
    drive.target = static_cast<uint8_t>((idLun[0] & 0xFF) % 8);
    drive.lun = static_cast<uint8_t>((idLun[0] >> 8 & 0xFF) % 8);
    // The descriptor now belongs to the drive, whose destructor closes it; the paths that pass a
    // node over must close it themselves.
    drive.drive = std::make_unique<LinuxDrive>(fd, path);
    found.push_back(std::move(drive));
  }
  return found;
}

std::string RealDriveSearchWords(const std::string& deviceDir) {
  bool anyNode = false;
  if (DIR* dir = ::opendir(deviceDir.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      // Looks at names only and opens nothing, so it tells a folder without nodes from one whose
      // nodes were all passed over.
      anyNode = anyNode || DeviceNumber(entry->d_name) >= 0;
    }
    ::closedir(dir);
  }
  return "looked for the CD drives " + deviceDir + "/sr0, " + deviceDir + "/sr1, ... and " +
         (anyNode ? "could use none (see above why)" : "there are none (is a drive attached? dmesg | grep -i cd)") +
         "; to open one, be in the group cdrom (sudo adduser \"$USER\" cdrom, then log in again)";
}

}  // namespace cdrom
