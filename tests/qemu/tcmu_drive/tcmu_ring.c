/*
 * Finds the uio device of a named target, maps its shared region and walks the command entries in
 * it. A caller opens the ring, waits on its descriptor, acknowledges, then alternates
 * tcmu_ring_next and tcmu_ring_complete until next returns 0. Next leaves the tail on the command
 * it hands out; complete fills in the response, moves the tail and signals the kernel. Failures to
 * open come back as text, while an inconsistent ring or a failing device later on ends the
 * process.
 */
#include "tcmu_ring.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/target_core_user.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* base and mailbox are the same address; base serves for arithmetic with the byte offsets that the
   kernel stores in the region. */
struct tcmu_ring {
  int fd;
  char device[64];
  uint8_t* base;
  size_t size;
  struct tcmu_mailbox* mailbox;
};

/* A ring that contradicts itself is a fault of ours or of the kernel's;
 * nothing after it could be trusted. */
static void broken(const char* what) {
  fprintf(stderr, "tcmu-drive: broken command ring: %s\n", what);
  abort();
}

/* Returns 0 for a file that cannot be opened or is empty, and line is then not to be used. */
static int read_line(const char* path, char* line, size_t size) {
  FILE* file = fopen(path, "r");
  if (!file) {
    return 0;
  }
  int ok = fgets(line, (int)size, file) != NULL;
  fclose(file);
  if (ok) {
    line[strcspn(line, "\n")] = '\0';
  }
  return ok;
}

/* "tcm-user/HBA/NAME/CONFIG": the device's own name is the third part. */
static int names_device(const char* uio_name, const char* name) {
  const char prefix[] = "tcm-user/";
  if (strncmp(uio_name, prefix, sizeof prefix - 1) != 0) {
    return 0;
  }
  /* Skips the HBA part: in "tcm-user/1/disc/cfg" the search starts at "1" and start ends up on
     "disc/cfg", with a length of 4. */
  const char* start = strchr(uio_name + sizeof prefix - 1, '/');
  if (!start) {
    return 0;
  }
  ++start;
  size_t length = strcspn(start, "/");
  /* Both lengths must agree, or "disc" would also match a device called "disc2". */
  return strlen(name) == length && strncmp(start, name, length) == 0;
}

struct tcmu_ring* tcmu_ring_open(const char* name, char* error, size_t error_size) {
  const char* class_dir = "/sys/class/uio";
  char found[32] = "";
  char path[320], line[256]; /* room for any directory entry's name */
  DIR* dir = opendir(class_dir);
  if (dir) {
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
      /* Skipping names of 32 characters or more is what makes the strcpy into found fit. */
      if (entry->d_name[0] == '.' || strlen(entry->d_name) >= sizeof found) {
        continue;
      }
      snprintf(path, sizeof path, "%s/%s/name", class_dir, entry->d_name);
      /* The scan goes on after a match, so if several devices match, the last one read is used. */
      if (read_line(path, line, sizeof line) && names_device(line, name)) {
        strcpy(found, entry->d_name);
      }
    }
    closedir(dir);
  }
  if (!found[0]) {
    snprintf(error, error_size, "no uio device of a target_core_user device named %s in %s", name, class_dir);
    return NULL;
  }

  struct tcmu_ring* ring = calloc(1, sizeof *ring);
  if (!ring) {
    snprintf(error, error_size, "out of memory");
    return NULL;
  }
  snprintf(ring->device, sizeof ring->device, "/dev/%s", found);
  snprintf(path, sizeof path, "%s/%s/maps/map0/size", class_dir, found);
  if (read_line(path, line, sizeof line)) {
    /* Base 0 lets strtoull accept a hexadecimal value with its 0x prefix. If the file cannot be
       read, size stays 0 from calloc and the mapping step below fails. */
    ring->size = strtoull(line, NULL, 0);
  }
  ring->fd = open(ring->device, O_RDWR | O_CLOEXEC);
  if (ring->fd < 0) {
    snprintf(error, error_size, "cannot open %s: %s", ring->device, strerror(errno));
    free(ring);
    return NULL;
  }
  /* Offset 0 selects the device's map0, whose size was read above. The mapping must be shared for
     the kernel to see what is written here. */
  void* map = ring->size ? mmap(NULL, ring->size, PROT_READ | PROT_WRITE, MAP_SHARED, ring->fd, 0) : MAP_FAILED;
  if (map == MAP_FAILED) {
    snprintf(error, error_size, "cannot map %zu bytes of %s: %s", ring->size, ring->device, strerror(errno));
    close(ring->fd);
    free(ring);
    return NULL;
  }
  ring->base = map;
  ring->mailbox = map;
  if (ring->mailbox->version != 1 && ring->mailbox->version != TCMU_MAILBOX_VERSION) {
    snprintf(error, error_size, "%s has a ring of version %u", ring->device, ring->mailbox->version);
    /* From here on both the mapping and the descriptor exist, so the ordinary close can undo
       everything; the earlier failures release only what they had. */
    tcmu_ring_close(ring);
    return NULL;
  }
  return ring;
}

void tcmu_ring_close(struct tcmu_ring* ring) {
  if (!ring) {
    return;
  }
  munmap(ring->base, ring->size);
  close(ring->fd);
  free(ring);
}

int tcmu_ring_fd(const struct tcmu_ring* ring) { return ring->fd; }
const char* tcmu_ring_device(const struct tcmu_ring* ring) { return ring->device; }

void tcmu_ring_acknowledge(struct tcmu_ring* ring) {
  uint32_t count;
  /* Call this before draining the ring. Done afterwards, it could clear the count of a command
     posted after the last look, and poll would not wake for it. */
  if (read(ring->fd, &count, sizeof count) < 0 && errno != EINTR && errno != EAGAIN) {
    broken("the uio device fails");
  }
}

static void notify(struct tcmu_ring* ring) {
  const uint32_t zero = 0;
  if (write(ring->fd, &zero, sizeof zero) < 0 && errno != EINTR) {
    broken("the uio device refuses a completion");
  }
}

/* The kernel moves the head after it has written an entry, we move the tail
 * after we have answered one: each side reads the other's with acquire and
 * writes its own with release. */
static uint32_t* mailbox_field(struct tcmu_ring* ring, size_t offset) { return (uint32_t*)(ring->base + offset); }

static void advance(struct tcmu_ring* ring, struct tcmu_cmd_entry* entry) {
  uint32_t* tail = mailbox_field(ring, offsetof(struct tcmu_mailbox, cmd_tail));
  /* The tail wraps at the ring's size: with 65536 bytes, a tail of 65472 and an entry of 64 lead
     back to 0. The length comes from the entry's header, which must still be intact. */
  uint32_t next = (*tail + tcmu_hdr_get_len(entry->hdr.len_op)) % ring->mailbox->cmdr_size;
  __atomic_store_n(tail, next, __ATOMIC_RELEASE);
}

int tcmu_ring_next(struct tcmu_ring* ring, struct tcmu_ring_command* command) {
  for (;;) {
    uint32_t head = __atomic_load_n(mailbox_field(ring, offsetof(struct tcmu_mailbox, cmd_head)), __ATOMIC_ACQUIRE);
    /* A plain read is enough, since only this side writes the tail. */
    uint32_t tail = *mailbox_field(ring, offsetof(struct tcmu_mailbox, cmd_tail));
    if (head == tail) {
      return 0;
    }
    if ((size_t)ring->mailbox->cmdr_off + tail >= ring->size) {
      broken("the tail lies outside the region");
    }
    struct tcmu_cmd_entry* entry = (struct tcmu_cmd_entry*)(ring->base + ring->mailbox->cmdr_off + tail);
    enum tcmu_opcode op = tcmu_hdr_get_op(entry->hdr.len_op);
    if (op == TCMU_OP_CMD) {
      if (entry->req.cdb_off >= ring->size) {
        broken("a CDB lies outside the region");
      }
      command->entry = entry;
      command->cdb = ring->base + entry->req.cdb_off;
      command->buffer_count = entry->req.iov_cnt + entry->req.iov_bidi_cnt;
      command->data_length = 0;
      /* Besides adding up the lengths, this puts each buffer through the range check of
         tcmu_ring_buffer before the command is handed out. That function reads command->entry, so
         it has to be set first. */
      for (size_t i = 0; i < command->buffer_count; ++i) {
        size_t length;
        tcmu_ring_buffer(ring, command, i, &length);
        command->data_length += length;
      }
      /* The tail has not moved: another call before tcmu_ring_complete returns the same command. */
      return 1;
    }
    /* A pad only moves the tail on; anything else we do not know of is
     * handed back as such, as the ring's rules ask. */
    if (op != TCMU_OP_PAD) {
      entry->hdr.uflags |= TCMU_UFLAG_UNKNOWN_OP;
    }
    advance(ring, entry);
    if (op != TCMU_OP_PAD) {
      notify(ring);
    }
  }
}

uint8_t* tcmu_ring_buffer(const struct tcmu_ring* ring, const struct tcmu_ring_command* command, size_t index,
                          size_t* length) {
  const struct tcmu_cmd_entry* entry = command->entry;
  struct iovec buffer;
  /* Copied rather than pointed at, because the entry is a packed structure and its members need
     not be aligned. index must be below buffer_count. */
  memcpy(&buffer, (const uint8_t*)entry + offsetof(struct tcmu_cmd_entry, req.iov) + index * sizeof buffer,
         sizeof buffer);
  /* iov_base holds an offset from the start of the region here, not an address. */
  size_t offset = (size_t)buffer.iov_base;
  /* Subtracting avoids the overflow that offset + iov_len could have: in a region of 1000 bytes,
     offset 900 leaves 100, so a length of 200 is caught. */
  if (offset >= ring->size || buffer.iov_len > ring->size - offset) {
    broken("a data buffer lies outside the region");
  }
  *length = buffer.iov_len;
  return ring->base + offset;
}

void tcmu_ring_complete(struct tcmu_ring* ring, const struct tcmu_ring_command* command, uint8_t status,
                        const uint8_t* sense, size_t sense_length, size_t transferred) {
  struct tcmu_cmd_entry* entry = command->entry;
  /* The answer overlays the buffer list: nothing reads it from here on. */
  entry->rsp.scsi_status = status;
  if (sense && sense_length) {
    if (sense_length > TCMU_SENSE_BUFFERSIZE) {
      sense_length = TCMU_SENSE_BUFFERSIZE;
    }
    memcpy(entry->rsp.sense_buffer, sense, sense_length);
  }
  if (ring->mailbox->flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN) {
    /* Without it the kernel reports the whole buffer as moved. */
    entry->hdr.uflags |= TCMU_UFLAG_READ_LEN;
    /* Never reports more than the buffers hold: 36 bytes moved into 4096 give 36, while 5000 would
       give 4096. */
    entry->rsp.read_len = (uint32_t)(transferred < command->data_length ? transferred : command->data_length);
  }
  /* Moving the tail gives the entry back to the kernel, so the response must be complete by now;
     the signal follows so that the kernel finds the new tail. */
  advance(ring, entry);
  notify(ring);
}
