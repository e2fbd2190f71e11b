/* The command ring of one device of the kernel's SCSI target in user space
 * (target_core_user): a region shared with the kernel through /dev/uioN,
 * holding a mailbox, a ring of command entries and their data buffers. The
 * kernel puts commands on the ring and counts an interrupt on the uio
 * device; we answer them in order, move the ring's tail past them, and
 * write to the device so that the kernel completes them to the initiator.
 *
 * Written in C: the kernel's <linux/target_core_user.h> is a C header (its
 * inline helpers do not compile as C++), and this is the one file that
 * needs it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct tcmu_ring;

/* One command taken from the ring. Its buffers are valid until it is
 * completed; the data of a command that reads goes into them. */
struct tcmu_ring_command {
  const uint8_t* cdb;
  size_t buffer_count;
  size_t data_length; /* the sum of the buffers' lengths */
  void* entry;
};

/* Opens and maps the uio device of the target_core_user device called name
 * (core/user_N/NAME in configfs). NULL when it cannot, with the reason in
 * error (a string of error_size bytes at most). */
struct tcmu_ring* tcmu_ring_open(const char* name, char* error, size_t error_size);
void tcmu_ring_close(struct tcmu_ring* ring);

/* The uio device: readable (poll) when the kernel has posted commands. */
int tcmu_ring_fd(const struct tcmu_ring* ring);
const char* tcmu_ring_device(const struct tcmu_ring* ring);

/* Clears the device's interrupt count, so that poll waits for the next. */
void tcmu_ring_acknowledge(struct tcmu_ring* ring);

/* The oldest command not yet answered: 1, or 0 when there is none. Entries
 * other than commands are passed over (and answered) on the way. */
int tcmu_ring_next(struct tcmu_ring* ring, struct tcmu_ring_command* command);

/* Buffer index of command: its address and length. */
uint8_t* tcmu_ring_buffer(const struct tcmu_ring* ring, const struct tcmu_ring_command* command, size_t index,
                          size_t* length);

/* Answers command (the one tcmu_ring_next gave last) with a SCSI status,
 * its sense (sense_length bytes, for CHECK CONDITION) and the number of
 * bytes it moved, already in its buffers; tells the kernel. */
void tcmu_ring_complete(struct tcmu_ring* ring, const struct tcmu_ring_command* command, uint8_t status,
                        const uint8_t* sense, size_t sense_length, size_t transferred);

#ifdef __cplusplus
}
#endif
