// Capability and edition predicates: switch values, file layouts, markers under /tmp, remembered answers.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "conf_child.hpp"
#include "quon_test.hpp"

using conf_test::in_child;
using conf_test::kCurrent;
using conf_test::kFactory;
using conf_test::remove_markers;
using conf_test::set_info_files;
using quon_test::file_exists;
using quon_test::write_file;

namespace {

// How a switch value is tested.
enum class Kind { Yes, ExactYes, KeyCompare, HexMask, Platform, UniqueId };
// Where the switch lives and how the answer is remembered.
enum class Memory { Once, TriState, DualheadMarkers, DrMarkers, None };

struct Pred {
  const char *name;
  int (*fn)();
  const char *key;
  Kind test;
  Memory memory;
  bool current;  // switch read from the current file instead of the factory file
};

constexpr Pred kPreds[] = {
    {"SupportRAID", QLIBCSupportRAID, "supportraid", Kind::Yes, Memory::Once, false},
    {"SupportUart2", QLIBCSupportUart2, "supportuart2", Kind::ExactYes, Memory::Once, false},
    {"IsPodBox", QLIBCIsPodBox, "podbox", Kind::Yes, Memory::Once, false},
    {"SupportSAS", QLIBCSupportSAS, "supportsas", Kind::Yes, Memory::TriState, false},
    {"SupportRAIDGroup", QLIBCSupportRAIDGroup, "supportraidgroup", Kind::Yes, Memory::Once, false},
    {"SupportDualhead", QLIBCSupportDualhead, "support_dual_head", Kind::KeyCompare,
     Memory::DualheadMarkers, false},
    {"SupportESata", QLIBCSupportESata, "esataportcfg", Kind::HexMask, Memory::TriState, false},
    {"IsVPXM", QLIBCIsVPXM, "quonbios", Kind::Platform, Memory::Once, false},
    {"IsKPXM", QLIBCIsKPXM, "k7_pxm", Kind::ExactYes, Memory::Once, false},
    {"IsNorvPXM", QLIBCIsNorvPXM, "norv_pxm", Kind::ExactYes, Memory::Once, false},
    {"IsSystemDRRunning", QLIBCIsSystemDRRunning, "runsystemdr", Kind::KeyCompare,
     Memory::DrMarkers, true},
    {"SupportBuzzer", QLIBCSupportBuzzer, "support_buzzer", Kind::Yes, Memory::Once, false},
    {"SupportLEDBrightnessAdjust", QLIBCSupportLEDBrightnessAdjust,
     "support_led_brightness_adjustment", Kind::Yes, Memory::Once, false},
    {"SupportSysAdjust", QLIBCSupportSysAdjust, "support_sys_adjust", Kind::Yes, Memory::Once,
     false},
    {"SupportPerfEvent", QLIBCSupportPerfEvent, "support_performance_event", Kind::Yes,
     Memory::Once, false},
    {"SupportNVMe", QLIBCSupportNVMe, "supportnvme", Kind::Yes, Memory::TriState, false},
    {"SupportDiskStatusDebug", QLIBCSupportDiskStatusDebug, "support_disk_status_debug", Kind::Yes,
     Memory::TriState, false},
    {"BlockM2SATA", QLIBCBlockM2SATA, "blockm2sata", Kind::Yes, Memory::TriState, false},
    {"SupportM2AllDev", QLIBCSupportM2AllDev, "support_m2_all_devices", Kind::Yes,
     Memory::TriState, false},
    {"SupportPortMappingV2", QLIBCSupportPortMappingV2, "supportportmappingv2", Kind::Yes,
     Memory::TriState, false},
    {"SupportDiskCompatibility", QLIBCSupportDiskCompatibility, "support_disk_compatibility",
     Kind::Yes, Memory::Once, false},
    {"SupportDiskLatencyMonitor", QLIBCSupportDiskLatencyMonitor, "support_disk_latency_monitor",
     Kind::Yes, Memory::TriState, false},
    {"SupportInstallOnlyDev", QLIBCSupportInstallOnlyDev, "support_install_only_dev", Kind::Yes,
     Memory::TriState, false},
    {"SupportWdda", QLIBCSupportWdda, "support_wdda", Kind::Yes, Memory::TriState, false},
    {"SataDeepSleepEn", QLIBCSataDeepSleepEn, "sata_deep_sleep_en", Kind::Yes, Memory::Once,
     false},
    {"SupportDiskIntfCheck", QLIBCSupportDiskIntfCheck, "support_disk_intf_check", Kind::Yes,
     Memory::Once, false},
    {"SupportIsolatedDiskSystem", QLIBCSupportIsolatedDiskSystem, "isolated_disk_system",
     Kind::Yes, Memory::TriState, false},
    {"SupportMultipath", QLIBCSupportMultipath, "support_multipath", Kind::Yes, Memory::TriState,
     false},
    {"SupportOobCtl", QLIBCSupportOobCtl, "support_oob_ctl", Kind::Yes, Memory::Once, false},
    {"SupportPetaVolume", QLIBCSupportPetaVolume, "support_peta_volume", Kind::Yes,
     Memory::TriState, false},
    {"SupportInternalVolumeByNvme", QLIBCSupportInternalVolumeByNvme,
     "support_internal_volume_by_nvme", Kind::Yes, Memory::Once, false},
    {"TalvenixDriveOnly", QLIBCTalvenixDriveOnly, "support_quondrive_ability", Kind::Yes,
     Memory::Once, false},
    {"SupportRKSeries", QLIBCSupportRKSeries, "unique", Kind::UniqueId, Memory::None, false},
    {"SupportLedBehaviorV2", QLIBCSupportLedBehaviorV2, "support_led_behavior_v2", Kind::Yes,
     Memory::TriState, false},
};

// A value that each test takes for yes, and one it must refuse.
const char *yes_value(Kind t) {
  switch (t) {
    case Kind::HexMask: return "0x1000";
    case Kind::Platform: return "hvcloud";
    case Kind::UniqueId: return "talvenix_purley_rk9100";
    default: return "yes";
  }
}

std::string line(const char *key, const char *value) {
  return std::string(key) + "=\"" + value + "\"\n";
}

// Every predicate's answer, asked once each in order in one fresh process
// that starts with the info files as given and no markers.
std::vector<int> answers_in_child(const char *factory, const char *current) {
  set_info_files(factory, current);
  remove_markers();
  int fds[2];
  if (pipe(fds) != 0) return {};
  int rc = in_child([&] {
    close(fds[0]);
    for (const Pred &p : kPreds) {
      char a = static_cast<char>(p.fn());
      if (write(fds[1], &a, 1) != 1) return 1;
    }
    return 0;
  });
  close(fds[1]);
  std::vector<int> got;
  char a;
  while (read(fds[0], &a, 1) == 1) got.push_back(a);
  close(fds[0]);
  EXPECT_EQ(rc, 0);
  return got;
}

// Both files with every switch set to value, each where its predicate
// reads it; nullptr leaves every switch absent.
std::vector<int> answers_for_value(const char *value) {
  std::string factory = "unrelated=\"yes\"\n", current = factory;
  if (value)
    for (const Pred &p : kPreds) (p.current ? current : factory) += line(p.key, value);
  return answers_in_child(factory.c_str(), current.c_str());
}

}  // namespace

// Switch present, absent or garbled: each test's reading of the value.
TEST(Capability, SwitchValueCases) {
  struct {
    const char *value;  // nullptr: the key is absent
    int yes, exactYes, keyCompare, hexMask, platform, uniqueId;
  } cases[] = {
      {"yes", 1, 1, 1, 0, 0, 0},
      {"YES", 1, 0, 1, 0, 0, 0},
      {"Yes", 1, 0, 1, 0, 0, 0},
      {"yes please", 0, 0, 0, 0, 0, 0},
      {"yesyes", 0, 0, 0, 0, 0, 0},  // does not fit the 5-byte switch buffer
      {"true", 0, 0, 0, 0, 0, 0},
      {"1", 0, 0, 0, 1, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
      {nullptr, 0, 0, 0, 0, 0, 0},
      {"0x0", 0, 0, 0, 0, 0, 0},
      {"0x1000", 0, 0, 0, 1, 0, 0},
      {"ff", 0, 0, 0, 1, 0, 0},
      {"zz", 0, 0, 0, 0, 0, 0},
      {"hvx64", 0, 0, 0, 0, 1, 0},
      {"nexthvx64", 0, 0, 0, 0, 1, 0},
      {"hvcloud", 0, 0, 0, 0, 1, 0},
      {"hvx64a", 0, 0, 0, 0, 0, 0},
      {"HVX64", 0, 0, 0, 0, 0, 0},
      {"talvenix_purley_rk9100", 0, 0, 0, 0, 0, 1},
      {"talvenix_purley_rk9100x", 0, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    std::vector<int> got = answers_for_value(c.value);
    ASSERT_EQ(got.size(), std::size(kPreds));
    for (size_t i = 0; i < got.size(); ++i) {
      const Pred &p = kPreds[i];
      int want = 0;
      switch (p.test) {
        case Kind::Yes: want = c.yes; break;
        case Kind::ExactYes: want = c.exactYes; break;
        case Kind::KeyCompare: want = c.keyCompare; break;
        case Kind::HexMask: want = c.hexMask; break;
        case Kind::Platform: want = c.platform; break;
        case Kind::UniqueId: want = c.uniqueId; break;
      }
      EXPECT_EQ(got[i], want) << p.name << " with " << (c.value ? c.value : "(absent)");
    }
  }
}

// Builds a file from a line plan: Y the switch with a yes value, N with
// "no", C a commented-out yes line, G a garbage line. nullptr: no file.
std::string plan_file(const char *plan, bool current) {
  std::string text;
  for (const char *c = plan; *c; ++c) {
    for (const Pred &p : kPreds) {
      if (p.current != current) continue;
      switch (*c) {
        case 'Y': text += line(p.key, yes_value(p.test)); break;
        case 'N': text += line(p.key, "no"); break;
        case 'C': text += "#" + line(p.key, yes_value(p.test)); break;
        case 'G': text += "\x01\x02 garbage without equals\n\xff\xfe\n"; break;
      }
    }
  }
  return text;
}

// Where the switch stands decides: model switches come from the factory
// file alone (a current-file line never changes what the hardware can do);
// the installation's own setting comes from the current file alone.
TEST(Capability, FileLayoutCases) {
  struct {
    const char *name;
    const char *factory;  // line plan of the factory file
    const char *current;  // line plan of the current file
    int modelAnswer;      // what the factory-file predicates say
    int settingAnswer;    // what the current-file predicate says
  } cases[] = {
      {"defaults only", "Y", nullptr, 1, 0},
      {"current only", nullptr, "Y", 0, 1},
      {"factory yes, current no", "Y", "N", 1, 0},
      {"factory no, current yes", "N", "Y", 0, 1},
      {"both yes", "Y", "Y", 1, 1},
      {"no files", nullptr, nullptr, 0, 0},
      {"empty files", "", "", 0, 0},
      {"garbage around the switches", "GYG", "GYG", 1, 1},
      {"commented switches", "C", "C", 0, 0},
      {"first line decides, yes first", "YN", "YN", 1, 1},
      {"first line decides, no first", "NY", "NY", 0, 0},
  };
  for (const auto &c : cases) {
    std::string factory = c.factory ? plan_file(c.factory, false) : "";
    std::string current = c.current ? plan_file(c.current, true) : "";
    std::vector<int> got = answers_in_child(c.factory ? factory.c_str() : nullptr,
                                            c.current ? current.c_str() : nullptr);
    ASSERT_EQ(got.size(), std::size(kPreds)) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], kPreds[i].current ? c.settingAnswer : c.modelAnswer)
          << kPreds[i].name << " in case " << c.name;
  }
}

// Each predicate reads its own switch and keeps its own answer: with only
// one switch set, only that predicate says yes, whatever was asked before.
TEST(Capability, EachPredicateReadsOnlyItsSwitch) {
  for (const Pred &target : kPreds) {
    std::string factory = "unrelated=\"yes\"\n", current = factory;
    (target.current ? current : factory) += line(target.key, yes_value(target.test));
    std::vector<int> got = answers_in_child(factory.c_str(), current.c_str());
    ASSERT_EQ(got.size(), std::size(kPreds));
    for (size_t i = 0; i < got.size(); ++i) {
      // Two predicates share a switch key only if the table says so.
      bool sameSwitch = std::strcmp(kPreds[i].key, target.key) == 0 &&
                        kPreds[i].current == target.current;
      EXPECT_EQ(got[i], sameSwitch ? 1 : 0) << kPreds[i].name << " with only " << target.key;
    }
  }
}

// The remembered kinds keep their first answer when the switch changes;
// the markers keep it across processes; the unremembered one follows.
TEST(Capability, AnswersAreRememberedByKind) {
  for (const Pred &p : kPreds) {
    for (bool firstYes : {true, false}) {
      std::string yes = line(p.key, yes_value(p.test)), no = line(p.key, "no");
      auto place = [&](const std::string &sw) {
        if (p.current) set_info_files("", sw.c_str());
        else set_info_files(sw.c_str(), "");
      };
      place(firstYes ? yes : no);
      remove_markers();
      int rc = in_child([&] {
        int first = p.fn();
        place(firstYes ? no : yes);
        int second = p.fn();
        return first * 2 + second;
      });
      int first = firstYes ? 1 : 0;
      int second = p.memory == Memory::None ? 1 - first : first;
      EXPECT_EQ(rc, first * 2 + second) << p.name << (firstYes ? " yes then no" : " no then yes");

      // A new process: the markers still answer; per-process memory is gone.
      int later = in_child([&] { return p.fn(); });
      bool markers = p.memory == Memory::DualheadMarkers || p.memory == Memory::DrMarkers;
      EXPECT_EQ(later, markers ? first : 1 - first) << p.name << " in a new process";
    }
  }
}

namespace {
struct MarkerPair {
  const char *name;
  int (*fn)();
  const char *yes;
  const char *no;
  bool current;
  const char *key;
};
constexpr MarkerPair kMarkerPreds[] = {
    {"SupportDualhead", QLIBCSupportDualhead, "/tmp/.dualhead", "/tmp/.not.dualhead", false,
     "support_dual_head"},
    {"IsSystemDRRunning", QLIBCIsSystemDRRunning, "/tmp/.systemdr.running",
     "/tmp/.systemdr.not.running", true, "runsystemdr"},
};

// What a marker name holds before the call.
enum class Plant { Nothing, Own, OtherUser, LinkToOwn, Fifo };

void plant(const char *path, Plant how) {
  unlink(path);
  switch (how) {
    case Plant::Nothing: break;
    case Plant::Own: write_file(path, ""); break;
    case Plant::OtherUser:
      write_file(path, "");
      ASSERT_EQ(chown(path, 4321, 4321), 0);
      break;
    case Plant::LinkToOwn:
      write_file("/tmp/link-target", "");
      ASSERT_EQ(symlink("/tmp/link-target", path), 0);
      break;
    case Plant::Fifo: ASSERT_EQ(mkfifo(path, 0644), 0); break;
  }
}
}  // namespace

// Markers answer for every process; only a plain file that root or this
// user owns counts as one, and creating one never lands on a planted name.
TEST(CapabilityMarkers, MarkerCases) {
  struct {
    const char *name;
    Plant yes, no;
    const char *switchValue;  // nullptr: absent
    int want;
    bool yesAfter, noAfter;   // trusted markers present afterwards
    bool touchFailLogged;
  } cases[] = {
      {"yes marker answers without the switch", Plant::Own, Plant::Nothing, "no", 1, true, false, false},
      {"no marker answers without the switch", Plant::Nothing, Plant::Own, "yes", 0, false, true, false},
      {"yes marker wins over no marker", Plant::Own, Plant::Own, "no", 1, true, true, false},
      {"no markers, switch yes: yes marker made", Plant::Nothing, Plant::Nothing, "yes", 1, true, false, false},
      {"no markers, switch absent: no marker made", Plant::Nothing, Plant::Nothing, nullptr, 0, false, true, false},
      {"other user's yes marker is ignored", Plant::OtherUser, Plant::Nothing, nullptr, 0, false, true, false},
      {"linked yes marker is ignored", Plant::LinkToOwn, Plant::Nothing, nullptr, 0, false, true, false},
      {"FIFO yes marker is ignored", Plant::Fifo, Plant::Nothing, nullptr, 0, false, true, false},
      {"planted no marker is not trusted or reused", Plant::Nothing, Plant::OtherUser, nullptr, 0, false, false, true},
      {"linked no marker is not followed", Plant::Nothing, Plant::LinkToOwn, nullptr, 0, false, false, true},
      {"planted yes name: switch answer stands", Plant::OtherUser, Plant::Nothing, "yes", 1, false, false, true},
  };
  for (const MarkerPair &m : kMarkerPreds) {
    for (const auto &c : cases) {
      std::string sw = c.switchValue ? line(m.key, c.switchValue) : "";
      if (m.current) set_info_files("", sw.c_str());
      else set_info_files(sw.c_str(), "");
      plant(m.yes, c.yes);
      plant(m.no, c.no);
      unlink("/tmp/link-target");
      if (c.yes == Plant::LinkToOwn || c.no == Plant::LinkToOwn) write_file("/tmp/link-target", "");
      int rc = in_child([&] {
        quon_test::clear_log();
        int a = m.fn();
        bool logged = quon_test::log_contains("Failed to touch '");
        return a | (logged ? 2 : 0);
      });
      EXPECT_EQ(rc & 1, c.want) << m.name << ": " << c.name;
      EXPECT_EQ((rc & 2) != 0, c.touchFailLogged) << m.name << ": " << c.name;
      struct stat st;
      bool yesOk = lstat(m.yes, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
      bool noOk = lstat(m.no, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
      EXPECT_EQ(yesOk, c.yesAfter) << m.name << ": " << c.name;
      EXPECT_EQ(noOk, c.noAfter) << m.name << ": " << c.name;
      // A link target is never created, written or truncated through the link.
      if (c.yes == Plant::LinkToOwn || c.no == Plant::LinkToOwn) {
        EXPECT_EQ(quon_test::read_file("/tmp/link-target"), "") << m.name << ": " << c.name;
      }
    }
  }
  remove_markers();
}

TEST(CapabilityMarkers, MarkerIsAPlainReadableFile) {
  remove_markers();
  set_info_files("support_dual_head=\"yes\"\n", "");
  mode_t old = umask(077);
  EXPECT_EQ(in_child([] { return QLIBCSupportDualhead(); }), 1);
  umask(old);
  struct stat st;
  ASSERT_EQ(lstat("/tmp/.dualhead", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  remove_markers();
}

// Dual heads or five slots and more.
TEST(Capability, SysRaidCustomizationCases) {
  struct {
    const char *factory;
    bool dualheadMarker;
    int want;
  } cases[] = {
      {"maxdisks=\"4\"\n", false, 0},
      {"maxdisks=\"5\"\n", false, 1},
      {"maxdisks=\"24\"\n", false, 1},
      {"maxdisks=\"1\"\nsupport_dual_head=\"yes\"\n", false, 1},
      {"support_dual_head=\"no\"\n", false, 0},
      {"maxdisks=\"2\"\n", true, 1},
      {"", false, 0},
  };
  for (const auto &c : cases) {
    set_info_files(c.factory, nullptr);
    remove_markers();
    if (c.dualheadMarker) write_file("/tmp/.dualhead", "");
    EXPECT_EQ(in_child([] { return QLIBCSupportSysRaidCustomization(); }), c.want) << c.factory;
  }
  remove_markers();
}

// The hardware version file is the appliance kernel's: missing here, so it
// is provided on a private tmpfs over /proc/sys/kernel in the child.
TEST(Capability, GuestEditionFromKernelWord) {
  struct {
    const char *content;  // nullptr: no file
    int want;
    const char *logged;   // nullptr: nothing logged
  } cases[] = {
      {"VirtualPXM\n", 1, nullptr},
      {"  VirtualPXM rev2\n", 1, nullptr},
      {"VirtualPXMx\n", 0, nullptr},
      {"virtualpxm\n", 0, nullptr},
      {"PhysicalBox VirtualPXM\n", 0, nullptr},
      {"", 0, "Failed to read file[/proc/sys/kernel/quon_hw_version]."},
      {"  \n\t", 0, "Failed to read file[/proc/sys/kernel/quon_hw_version]."},
      {nullptr, 0, "Failed to open file[/proc/sys/kernel/quon_hw_version]."},
  };
  for (const auto &c : cases) {
    int rc = in_child([&] {
      if (!conf_test::private_kernel_dir()) return 100;
      if (c.content) write_file("/proc/sys/kernel/quon_hw_version", c.content);
      quon_test::clear_log();
      int a = QLIBCIsGuestVPXM();
      if (c.logged ? !quon_test::log_contains(c.logged) : !quon_test::log_lines().empty())
        return 50;
      return a;
    });
    if (rc == 100) GTEST_SKIP() << "cannot mount over /proc/sys/kernel here";
    EXPECT_EQ(rc, c.want) << (c.content ? c.content : "(no file)");
  }
}

// An unreadable file is no, logged at every call, and not remembered: the
// first call after the file appears reads it and that answer stays.
TEST(Capability, GuestEditionAskedAgainUntilReadable) {
  int rc = in_child([] {
    if (!conf_test::private_kernel_dir()) return 100;
    quon_test::clear_log();
    if (QLIBCIsGuestVPXM() != 0 || QLIBCIsGuestVPXM() != 0) return 1;
    if (quon_test::log_lines().size() != 2) return 2;
    write_file("/proc/sys/kernel/quon_hw_version", "VirtualPXM\n");
    if (QLIBCIsGuestVPXM() != 1) return 3;
    write_file("/proc/sys/kernel/quon_hw_version", "Other\n");
    if (QLIBCIsGuestVPXM() != 1) return 4;
    unlink("/proc/sys/kernel/quon_hw_version");
    quon_test::clear_log();
    if (QLIBCIsGuestVPXM() != 1 || !quon_test::log_lines().empty()) return 5;
    return 0;
  });
  if (rc == 100) GTEST_SKIP() << "cannot mount over /proc/sys/kernel here";
  EXPECT_EQ(rc, 0);
}

// This machine's kernel has no hardware version file: the predicate answers
// no and never fails.
TEST(Capability, GuestEditionOnThisKernel) {
  if (access("/proc/sys/kernel/quon_hw_version", F_OK) == 0) GTEST_SKIP() << "appliance kernel";
  EXPECT_EQ(in_child([] { return QLIBCIsGuestVPXM(); }), 0);
}
