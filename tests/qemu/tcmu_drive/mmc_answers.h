// What a CD-ROM drive answers to the commands that the Linux kernel and a
// ripping program send it, over a virtual drive: the drive answers TEST
// UNIT READY, INQUIRY, READ TOC (formats 0, 1 and 2: tracks, sessions, the
// full table), MODE SENSE (6, 10) of its capabilities page, MODE SELECT of
// a block length, READ CD, READ (10), READ (12) and SET CD SPEED itself,
// with the faults its disc's remarks give it; the rest that a kernel needs
// to attach and open a drive is answered here:
//
//   READ CAPACITY        last LBA of the disc (lead-out - 1), 2048-byte blocks
//   GET EVENT STATUS     the media class, polled: no event, disc present
//   GET CONFIGURATION    the CD-ROM profile and the Core, Removable Medium
//                        and CD Read features
//   READ DISC INFO       the disc's sessions, all complete, and the first
//                        and last track of the last one
//   REQUEST SENSE        no sense (every failure already carried its sense)
//   PREVENT ALLOW MEDIUM REMOVAL, START STOP UNIT, SEEK,
//   SYNCHRONIZE CACHE    accepted, nothing to do
//
// Anything else is refused with 05/20/00, as a drive refuses a command it
// does not know. Without a disc, the commands that need one answer 02/3A/00.
#pragma once

#include "cdrom/virtual_drive.h"

#include <cstddef>
#include <cstdint>

namespace tcmu_drive {

// Runs one data-in (or no-data) command on drive; data has room for
// dataLength bytes, the length the initiator asked to move. The result's
// transferred count never exceeds dataLength.
cdrom::CommandResult AnswerCommand(cdrom::VirtualDrive& drive, const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                   size_t dataLength);

// true for the commands that move data to the drive (MODE SELECT).
bool SendsData(uint8_t opcode);

// Runs one such command: the drive takes dataLength bytes from data.
cdrom::CommandResult AnswerDataOut(cdrom::VirtualDrive& drive, const uint8_t* cdb, size_t cdbLength,
                                   const uint8_t* data, size_t dataLength);

// The length of a command from its operation code's group: 6, 10, 12 or 16,
// or 0 for the groups that carry their own length or none.
size_t CommandLength(uint8_t opcode);

}  // namespace tcmu_drive
