// The INI store against the INI libraries Debian offers, on the same
// generated files in the same run: load, lookups of present and absent keys,
// writes, saving, and the peak memory of a load.
//
// Peak memory is measured in a fresh child process per library and file
// (this executable run with --peak LIB FILE), so that one library's heap does
// not hide another's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <INIReader.h>
#include <QSettings>
#include <QString>
// The converter Debian built its library with.
#define SI_CONVERT_ICU
#include <SimpleIni.h>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "vlrv2constants/vlrv2Inifiles.h"

// Handed to posix_spawn, so the --peak child inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A section and key name pair, kept as UTF-8 std::string and converted by each adapter in Prepare.
struct TKey {
  std::string Section, Name;
};

// One generated INI file and the keys drawn from it.
struct TSample {
  std::string Label;
  fs::path Path;
  // 4096 entries each. The benchmarks cycle through them with i & 4095, so the count must stay
  // 4096.
  std::vector<TKey> Present;  // random existing keys
  // Drawn alongside Present: the same section with the name Missing0 to Missing96, chosen by i %
  // 97, so the section lookup succeeds and only the key lookup misses.
  std::vector<TKey> Absent;   // existing sections, missing names
};

// Created by mkdtemp in GenerateSamples and removed at the end of main, along with the saved
// copies the UpdateFile benchmarks write into it.
fs::path WorkDir;
std::vector<TSample> Samples;

// Writes the file with CRLF line ends and a blank line after each section. Key names restart at
// Key00 in every section, while the value number n runs across the whole file. The sections must
// hold at least one key between them, or the range for pick would be invalid.
void Generate(const std::string& Label, const std::vector<std::pair<std::string, int>>& Sections, TSample& Sample) {
  Sample.Label = Label;
  Sample.Path = WorkDir / (Label + ".ini");
  std::ofstream out(Sample.Path, std::ios::binary);
  std::vector<TKey> all;
  int n = 0;
  for (const auto& [section, keys] : Sections) {
    out << "[" << section << "]\r\n";
    for (int k = 0; k < keys; ++k) {
      char name[32], value[96];
      std::snprintf(name, sizeof name, "Key%02d", k);
      // With n counting across sections, the first key of the file gets item-000000 and the 11th
      // key of the descriptor gets item-000010.
      std::snprintf(value, sizeof value, "http://127.0.0.1/velloria/packages/item-%06d.zip", n++);
      out << name << "=" << value << "\r\n";
      all.push_back({section, name});
    }
    out << "\r\n";
  }
  // A fixed seed makes every run and every library read the same keys in the same order.
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  for (int i = 0; i < 4096; ++i) {
    const TKey& key = all[pick(random)];
    Sample.Present.push_back(key);
    Sample.Absent.push_back({key.Section, "Missing" + std::to_string(i % 97)});
  }
}

void GenerateSamples() {
  char pattern[] = "/tmp/vlrv2-inibench-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place. Without a folder nothing can be generated,
  // hence the abort.
  if (!::mkdtemp(pattern)) std::abort();
  WorkDir = pattern;
  Samples.resize(2);
  // A descriptor: three sections, ten keys.
  Generate("descriptor", {{"Packages", 2}, {"vlrv2menu", 5}, {"Setup", 3}}, Samples[0]);
  std::vector<std::pair<std::string, int>> large;
  // 5000 sections of 20 keys: 100,000 keys in the large file.
  for (int s = 0; s < 5000; ++s) large.push_back({"Section" + std::to_string(s), 20});
  Generate("large", large, Samples[1]);
}

// ---------------------------------------------------------------------------
// One adapter per library, each with its keys converted up front so that
// only the library's own work is timed.

class TPeer {
public:
  // The harness calls Prepare once, then Load, and only then Read, Write or Save, which all use
  // the store made by the last Load.
  virtual ~TPeer() = default;
  virtual void Prepare(const TSample& Sample) = 0;
  virtual void Load() = 0;
  // Returning the length gives DoNotOptimize a result to keep. PeakChild treats 0 as a failed read
  // of a present key.
  virtual std::size_t Read(std::size_t I, bool Present) = 0;  // the value's length
  virtual bool CanWrite() const { return true; }
  virtual void Write(std::size_t I) = 0;
  virtual void Save(const fs::path& Path) = 0;
};

// Converts paths and keys to String in Prepare, so the timed calls do no conversion.
class TVlrv2 : public TPeer {
public:
  void Prepare(const TSample& Sample) override {
    FPath = Utf8ToString(Sample.Path.string());
    for (const auto& k : Sample.Present) FPresent.push_back({Utf8ToString(k.Section), Utf8ToString(k.Name)});
    for (const auto& k : Sample.Absent) FAbsent.push_back({Utf8ToString(k.Section), Utf8ToString(k.Name)});
  }
  void Load() override { FIni = std::make_unique<TMemIniFile>(FPath); }
  std::size_t Read(std::size_t I, bool Present) override {
    const auto& k = (Present ? FPresent : FAbsent)[I];
    return FIni->ReadString(k.first, k.second, u"").size();
  }
  // Writes always go to present keys, so they replace existing values.
  void Write(std::size_t I) override { FIni->WriteString(FPresent[I].first, FPresent[I].second, u"http://127.0.0.1/new"); }
  void Save(const fs::path& Path) override {
    // Points the store at Path and then writes it, so the source sample file is left unchanged.
    FIni->Rename(Utf8ToString(Path.string()), false);
    FIni->UpdateFile();
  }

private:
  String FPath;
  std::vector<std::pair<String, String>> FPresent, FAbsent;
  std::unique_ptr<TMemIniFile> FIni;
};

class TInih : public TPeer {
public:
  void Prepare(const TSample& Sample) override {
    FPath = Sample.Path.string();
    FPresent = Sample.Present;
    FAbsent = Sample.Absent;
  }
  void Load() override {
    FReader = std::make_unique<INIReader>(FPath);
    // A parse error aborts the whole run instead of timing an empty reader.
    if (FReader->ParseError() != 0) std::abort();
  }
  std::size_t Read(std::size_t I, bool Present) override {
    const auto& k = (Present ? FPresent : FAbsent)[I];
    return FReader->Get(k.Section, k.Name, "").size();
  }
  // With CanWrite false, RegisterAll skips the WriteString and UpdateFile benchmarks for this
  // library.
  bool CanWrite() const override { return false; }  // a reader only
  void Write(std::size_t) override {}
  void Save(const fs::path&) override {}

private:
  std::string FPath;
  std::vector<TKey> FPresent, FAbsent;
  std::unique_ptr<INIReader> FReader;
};

class TSimpleIni : public TPeer {
public:
  void Prepare(const TSample& Sample) override {
    FPath = Sample.Path.string();
    FPresent = Sample.Present;
    FAbsent = Sample.Absent;
  }
  void Load() override {
    FIni = std::make_unique<CSimpleIniA>();
    // Makes SimpleIni treat the file as UTF-8 rather than a local code page.
    FIni->SetUnicode(true);
    // SimpleIni reports failure as a negative result.
    if (FIni->LoadFile(FPath.c_str()) < 0) std::abort();
  }
  std::size_t Read(std::size_t I, bool Present) override {
    const auto& k = (Present ? FPresent : FAbsent)[I];
    const char* v = FIni->GetValue(k.Section.c_str(), k.Name.c_str(), "");
    return std::strlen(v);
  }
  void Write(std::size_t I) override {
    FIni->SetValue(FPresent[I].Section.c_str(), FPresent[I].Name.c_str(), "http://127.0.0.1/new");
  }
  void Save(const fs::path& Path) override {
    if (FIni->SaveFile(Path.c_str()) < 0) std::abort();
  }

private:
  std::string FPath;
  std::vector<TKey> FPresent, FAbsent;
  std::unique_ptr<CSimpleIniA> FIni;
};

class TQSettings : public TPeer {
public:
  void Prepare(const TSample& Sample) override {
    FPath = QString::fromStdString(Sample.Path.string());
    // QSettings addresses a key by a "Section/Name" path, so the pairs are joined once here.
    for (const auto& k : Sample.Present) FPresent.push_back(QString::fromStdString(k.Section + "/" + k.Name));
    for (const auto& k : Sample.Absent) FAbsent.push_back(QString::fromStdString(k.Section + "/" + k.Name));
  }
  void Load() override {
    // Destroys the previous object before the file is touched and reopened, so the old instance's
    // state cannot be reused by the new one.
    FSettings.reset();
    // QSettings keeps parsed files in a process-wide cache and re-reads only
    // a file whose time stamp changed; a new stamp makes each load real.
    Touch();
    FSettings = std::make_unique<QSettings>(FPath, QSettings::IniFormat);
    // Asks for the section list and hands it to DoNotOptimize, so the timed load ends with the
    // parsed sections in use.
    benchmark::DoNotOptimize(FSettings->childGroups().size());
  }
  std::size_t Read(std::size_t I, bool Present) override {
    // An absent key gives an invalid QVariant, whose toString is empty, so its length is 0.
    return static_cast<std::size_t>(FSettings->value((Present ? FPresent : FAbsent)[I]).toString().size());
  }
  void Write(std::size_t I) override { FSettings->setValue(FPresent[I], QStringLiteral("http://127.0.0.1/new")); }
  void Save(const fs::path&) override {
    // QSettings writes its own file; a change makes sync write it.
    FSettings->setValue(FPresent[0], FSettings->value(FPresent[0]).toString() == "a" ? "b" : "a");
    FSettings->sync();
  }

private:
  void Touch() {
    // Each load gets a time stamp one second later than the last: 1000000001, then 1000000002, and
    // so on. Both access and modification times are set.
    ++FStamp;
    timespec times[2] = {{FStamp, 0}, {FStamp, 0}};
    ::utimensat(AT_FDCWD, FPath.toStdString().c_str(), times, 0);
  }
  QString FPath;
  std::vector<QString> FPresent, FAbsent;
  std::unique_ptr<QSettings> FSettings;
  time_t FStamp = 1000000000;
};

class TBoostPtree : public TPeer {
public:
  void Prepare(const TSample& Sample) override {
    FPath = Sample.Path.string();
    FPresent = Sample.Present;
    FAbsent = Sample.Absent;
  }
  void Load() override {
    FTree = std::make_unique<boost::property_tree::ptree>();
    boost::property_tree::read_ini(FPath, *FTree);
  }
  std::size_t Read(std::size_t I, bool Present) override {
    const auto& k = (Present ? FPresent : FAbsent)[I];
    // Uses find rather than get, so a missing section or key returns 0 without throwing.
    auto section = FTree->find(k.Section);
    if (section == FTree->not_found()) return 0;
    auto value = section->second.find(k.Name);
    return value == section->second.not_found() ? 0 : value->second.data().size();
  }
  void Write(std::size_t I) override {
    // get_child needs the section to exist. Only present keys are written, whose sections always
    // exist.
    FTree->get_child(FPresent[I].Section).put(FPresent[I].Name, std::string("http://127.0.0.1/new"));
  }
  void Save(const fs::path& Path) override { boost::property_tree::write_ini(Path.string(), *FTree); }

private:
  std::string FPath;
  std::vector<TKey> FPresent, FAbsent;
  std::unique_ptr<boost::property_tree::ptree> FTree;
};

struct TPeerInfo {
  const char* Name;
  // Builds a fresh adapter. A benchmark's setup and PeakChild both go through it, so the two use
  // the same classes.
  std::unique_ptr<TPeer> (*Make)();
};

// The names appear in benchmark names and are passed as the child's LIB argument, which PeakChild
// matches against them.
const TPeerInfo Peers[] = {
    {"vlrv2", [] { return std::unique_ptr<TPeer>(new TVlrv2); }},
    {"inih", [] { return std::unique_ptr<TPeer>(new TInih); }},
    {"SimpleIni", [] { return std::unique_ptr<TPeer>(new TSimpleIni); }},
    {"QSettings", [] { return std::unique_ptr<TPeer>(new TQSettings); }},
    {"BoostPtree", [] { return std::unique_ptr<TPeer>(new TBoostPtree); }},
};

// ---------------------------------------------------------------------------
// Peak memory

long StatusKiB(const char* Field) {
  // Lines look like "VmRSS:  1234 kB". atol skips the spaces after the field name and stops at "
  // kB". Returns -1 when the field is missing.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Field, 0) == 0) return std::atol(line.c_str() + std::strlen(Field));
  return -1;
}

// Child mode: load one file with one library and print the peak growth of
// the resident set in KiB.
int PeakChild(const std::string& Peer, const std::string& File) {
  // Returns 2 for an unknown library name and 3 when the looked-up key reads as empty.
  for (const TPeerInfo& info : Peers) {
    if (Peer != info.Name) continue;
    TSample sample;
    sample.Path = File;
    // The first key of the file's last section, so that it is present.
    std::ifstream in(File);
    std::string line;
    // Every section header overwrites Present, so the last one wins. For the large file that is
    // Section4999, for the descriptor Setup.
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Strips the brackets: "[Setup]" has size 7, and substr(1, 5) gives "Setup". The CR was
      // dropped just above, so it does not end up in the name.
      if (line.size() > 2 && line.front() == '[') sample.Present = {{line.substr(1, line.size() - 2), "Key00"}};
    }
    // Filled only so Prepare has a non-empty Absent list. Only Read(0, true) is called.
    sample.Absent = sample.Present;
    auto peer = info.Make();
    peer->Prepare(sample);
    // Start the peak afresh from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Prepare's allocations happen before this reading, so only Load's growth counts. VmHWM minus
    // VmRSS-before is the peak rise in KiB.
    long before = StatusKiB("VmRSS:");
    peer->Load();
    if (peer->Read(0, true) == 0) return 3;
    std::printf("%ld\n", StatusKiB("VmHWM:") - before);
    return 0;
  }
  return 2;
}

// The child's stdout goes into the pipe. The parent closes its write end, so read sees end of file
// once the child exits. Returns -1 when the pipe or spawn fails or the child exits with a status
// other than 0.
long MeasurePeak(const std::string& Peer, const fs::path& File) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // Runs this same executable, which main sends to PeakChild when given --peak LIB FILE.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string file = File.string();
  std::vector<char*> argv = {self.data(), const_cast<char*>("--peak"), const_cast<char*>(Peer.c_str()),
                             file.data(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string out;
  char buffer[64];
  ssize_t n;
  while (rc == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  // The child prints one number and a newline, e.g. "2048\n", which atol turns into 2048.
  return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(out.c_str()) : -1;
}

// ---------------------------------------------------------------------------

void RegisterAll() {
  // Each lambda keeps a pointer into Samples. Samples was sized before this point and must not be
  // resized afterwards, or those pointers would dangle.
  for (const TPeerInfo& info : Peers) {
    for (const TSample& sample : Samples) {
      const std::string suffix = std::string(info.Name) + "/" + sample.Label;
      const TSample* s = &sample;
      auto make = info.Make;
      // Setup happens outside the loop. Each timed Load replaces the previous store, so freeing
      // the old one is timed too.
      benchmark::RegisterBenchmark(("Load/" + suffix).c_str(), [s, make](benchmark::State& state) {
        auto peer = make();
        peer->Prepare(*s);
        for (auto _ : state) peer->Load();
      })->Unit(benchmark::kMicrosecond);
      for (bool present : {true, false}) {
        benchmark::RegisterBenchmark(((present ? "ReadPresent/" : "ReadAbsent/") + suffix).c_str(),
                                     [s, make, present](benchmark::State& state) {
          auto peer = make();
          peer->Prepare(*s);
          peer->Load();
          std::size_t i = 0;
          for (auto _ : state) {
            benchmark::DoNotOptimize(peer->Read(i, present));
            // Cycles through 0 to 4095, matching the 4096 keys Generate draws, so the index never
            // goes past the end.
            i = (i + 1) & 4095;
          }
        });
      }
      // Builds a throwaway adapter only to ask whether the library can write.
      if (!info.Make()->CanWrite()) continue;
      benchmark::RegisterBenchmark(("WriteString/" + suffix).c_str(), [s, make](benchmark::State& state) {
        auto peer = make();
        peer->Prepare(*s);
        peer->Load();
        std::size_t i = 0;
        for (auto _ : state) {
          peer->Write(i);
          i = (i + 1) & 4095;
        }
      });
      benchmark::RegisterBenchmark(("UpdateFile/" + suffix).c_str(), [s, make, suffix](benchmark::State& state) {
        auto peer = make();
        // Each library saves into a copy of its own, so that reloading
        // libraries are not disturbed.
        fs::path copy = WorkDir / ("saved-" + std::to_string(std::hash<std::string>{}(suffix)) + ".ini");
        // Copies the sample first, so the timed saves write into the copy, never into the file the
        // other benchmarks load.
        fs::copy_file(s->Path, copy, fs::copy_options::overwrite_existing);
        TSample own = *s;
        own.Path = copy;
        peer->Prepare(own);
        peer->Load();
        for (auto _ : state) peer->Save(copy);
      })->Unit(benchmark::kMicrosecond);
    }
  }
  for (const TPeerInfo& info : Peers) {
    for (const TSample& sample : Samples) {
      std::string peer = info.Name;
      fs::path file = sample.Path;
      benchmark::RegisterBenchmark(("PeakMemory/" + peer + "/" + sample.Label).c_str(), [peer, file](benchmark::State& state) {
        long kib = 0;
        // A single iteration spawns one child. The child's figure becomes the peak_KiB counter,
        // and -1 marks a failed child.
        for (auto _ : state) kib = MeasurePeak(peer, file);
        state.counters["peak_KiB"] = static_cast<double>(kib);
      })->Iterations(1)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before any generation or benchmark setup, so a child only loads the file it was given
  // and exits.
  if (argc == 4 && std::string(argv[1]) == "--peak") return PeakChild(argv[2], argv[3]);
  GenerateSamples();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The error_code overload keeps a failed removal from throwing, so main still returns 0.
  std::error_code error;
  fs::remove_all(WorkDir, error);
  return 0;
}
