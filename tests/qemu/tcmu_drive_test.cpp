// The back end's own logic, on the host: the order in which its faults
// answer, and the answers a kernel's probes get at the edges (no disc, a
// block read that runs into audio, a short allocation). That the kernel
// takes these answers for a drive's is the kernel-drive test's business.
#include "fault_plan.h"
#include "mmc_answers.h"

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using tcmu_drive::Clock;

std::string Sense(const cdrom::CommandResult& result) {
  if (result.status == cdrom::kStatusGood) {
    return "good";
  }
  char text[16];
  std::snprintf(text, sizeof text, "%x/%02x/%02x", cdrom::SenseKey(result), cdrom::SenseAsc(result),
                cdrom::SenseAscq(result));
  return text;
}

TEST(FaultPlan, UnitAttentionOnceThenNotReadyUntilTheTimeIsOver) {
  tcmu_drive::FaultOptions options;
  options.unitAttention = true;
  options.notReady = milliseconds(2000);
  tcmu_drive::FaultPlan plan(options);
  const Clock::time_point start = Clock::now();

  struct Step {
    long ms;  // after the start; negative: before it
    uint8_t opcode;
    const char* expected;
  };
  const Step steps[] = {
      {-1, 0x00, "runs"},       // nothing before the start
      {0, 0x12, "runs"},        // INQUIRY answers in any state
      {0, 0x4A, "runs"},        // and so does GET EVENT STATUS NOTIFICATION
      {0, 0x43, "6/28/00"},     // the attention goes to the first other command
      {1, 0x43, "2/04/01"},     // and only to it
      {1999, 0xBE, "2/04/01"},  // not ready for the whole time
      {1999, 0x46, "runs"},     // GET CONFIGURATION answers while not ready
      {2000, 0x00, "runs"},    {5000, 0xBE, "runs"},
  };
  for (const Step& step : steps) {
    if (step.ms >= 0 && !plan.Started()) {
      plan.Start(start);
    }
    SCOPED_TRACE(std::to_string(step.ms) + " ms, opcode " + std::to_string(step.opcode));
    cdrom::CommandResult failure;
    const bool intercepted = plan.Intercept(step.opcode, start + milliseconds(step.ms), &failure);
    EXPECT_EQ(step.expected, intercepted ? Sense(failure) : std::string("runs"));
  }
}

TEST(MmcAnswers, EdgesOfTheKernelsProbes) {
  disc_image::LoadError error;
  cdrom::VirtualDrive disc(disc_image::DiscImage::Open(BuildPath("sample/sample.cue"), &error));
  ASSERT_NE(nullptr, disc.Image()) << disc_image::DescribeLoadError(error);
  cdrom::VirtualDrive empty(nullptr);

  struct Case {
    const char* what;
    cdrom::VirtualDrive* drive;
    std::vector<uint8_t> cdb;
    size_t room;
    const char* sense;
    size_t transferred;
  };
  const Case cases[] = {
      {"READ CAPACITY", &disc, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, "good", 8},
      {"READ CAPACITY without a disc", &empty, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, "2/3a/00", 0},
      {"an unknown command without a disc", &empty, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, "5/20/00", 0},
      // The kernel reads whole pages: the page of sectors 132-133 meets the
      // first audio sector and is refused, after the data before it.
      {"READ (10) into audio", &disc, {0x28, 0, 0, 0, 0, 131, 0, 0, 4, 0}, 4 * 2048, "5/64/00", 2 * 2048},
      {"READ (12) past the disc", &disc, {0xA8, 0, 0, 0, 0x33, 0xCA, 0, 0, 0, 1, 0, 0}, 2048, "5/21/00", 0},
      {"MODE SENSE (10) cut to its header", &disc, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 8, 0}, 64, "good", 8},
      {"MODE SENSE (6) of saved values", &disc, {0x1A, 0, 0xEA, 0, 64, 0}, 64, "5/39/00", 0},
      {"MODE SENSE of a page it has not", &disc, {0x1A, 0, 0x01, 0, 64, 0}, 64, "5/24/00", 0},
      {"GET EVENT STATUS not polled", &disc, {0x4A, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8, "5/24/00", 0},
      {"READ TOC session format", &disc, {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12, "good", 12},
      {"READ DISC INFORMATION without a disc", &empty, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34, "2/3a/00", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<uint8_t> data(test.room, 0);
    cdrom::CommandResult result =
        tcmu_drive::AnswerCommand(*test.drive, test.cdb.data(), test.cdb.size(), data.data(), data.size());
    EXPECT_EQ(test.sense, Sense(result));
    EXPECT_EQ(test.transferred, result.transferred);
  }
}

// The header of a short answer still gives the whole length, so that the
// kernel can ask again with room enough; a request for one feature gives
// that feature alone.
TEST(MmcAnswers, LengthsInHeadersAreTheWholeAnswers) {
  disc_image::LoadError error;
  cdrom::VirtualDrive disc(disc_image::DiscImage::Open(BuildPath("sample/sample.cue"), &error));
  uint8_t data[64] = {};
  const uint8_t modeSense[] = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 8, 0};
  tcmu_drive::AnswerCommand(disc, modeSense, sizeof modeSense, data, sizeof data);
  EXPECT_EQ(8 + 22 - 2, data[0] << 8 | data[1]);

  const uint8_t cdRead[] = {0x46, 0x02, 0x00, 0x1E, 0, 0, 0, 0, 64, 0};
  cdrom::CommandResult result = tcmu_drive::AnswerCommand(disc, cdRead, sizeof cdRead, data, sizeof data);
  ASSERT_EQ(16u, result.transferred);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 12, 0, 0, 0x00, 0x08, 0x00, 0x1E}), std::vector<uint8_t>(data, data + 10));
}

// MODE SELECT reaches the drive with the data the initiator sent: after a
// block descriptor of 2352-byte blocks, READ (10) hands over whole audio
// sectors, as an older drive reads audio.
TEST(MmcAnswers, ModeSelectSetsTheBlockLength) {
  disc_image::LoadError error;
  cdrom::VirtualDrive disc(disc_image::DiscImage::Open(BuildPath("sample/sample.cue"), &error));
  ASSERT_NE(nullptr, disc.Image()) << disc_image::DescribeLoadError(error);
  const uint8_t read10[] = {0x28, 0, 0, 0, 0x01, 0xF4, 0, 0, 1, 0};  // LBA 500, audio
  std::vector<uint8_t> data(2352);
  EXPECT_EQ("5/64/00", Sense(tcmu_drive::AnswerCommand(disc, read10, sizeof read10, data.data(), data.size())));
  const uint8_t select[] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0};
  const uint8_t list[16] = {0, 0, 0, 0, 0, 0, 0, 8, 0x00, 0, 0, 0, 0, 0x00, 0x09, 0x30};
  ASSERT_TRUE(tcmu_drive::SendsData(select[0]));
  EXPECT_EQ("good", Sense(tcmu_drive::AnswerDataOut(disc, select, sizeof select, list, sizeof list)));
  const cdrom::CommandResult result = tcmu_drive::AnswerCommand(disc, read10, sizeof read10, data.data(), data.size());
  EXPECT_EQ("good", Sense(result));
  EXPECT_EQ(2352u, result.transferred);
  const std::string pcm = ReadFileBytes(BuildPath("sample/reference/track02.pcm"));
  EXPECT_TRUE(pcm.substr((500 - 283) * 2352, 2352) == std::string(data.begin(), data.end()));
}

}  // namespace
