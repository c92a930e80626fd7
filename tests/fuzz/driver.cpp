// Our own fuzz driver, for builds without libFuzzer (any compiler): it takes the subset of
// libFuzzer's command line that our scripts use, so both engines run the same way.
//
//   fuzz_<name> [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S]
//               [-dict=FILE] [-artifact_prefix=P] PATH...
//
// Every file named, and every file in every folder named, runs once (in name order). Then,
// when -runs or -max_total_time asks for it, deterministic mutations of those inputs run
// (bit flips, byte and dictionary-token insertions, erasures, duplications, splices) until
// either bound is reached. Without coverage feedback the pool stays the seeds plus a few
// recent mutants. An input that aborts, faults or runs longer than -timeout seconds is
// written to {artifact_prefix}crash-{n} (or timeout-{n}) before the process dies.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz.hpp"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using Input = std::vector<uint8_t>;

// The input being run, for the crash handlers (which may only use async-signal-safe calls).
const uint8_t* g_data = nullptr;
size_t g_size = 0;
char g_crash_path[4096] = "crash-input";
char g_timeout_path[4096] = "timeout-input";

void write_input(const char* path) {
  if (!g_data) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_size) {
    ssize_t n = ::write(fd, g_data + done, g_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  const char msg[] = "fuzz driver: the failing input was written to ";
  (void)!::write(2, msg, sizeof msg - 1);
  (void)!::write(2, path, std::strlen(path));
  (void)!::write(2, "\n", 1);
}

void on_death() { write_input(g_crash_path); }

void on_signal(int sig) {
  write_input(sig == SIGALRM ? g_timeout_path : g_crash_path);
  g_data = nullptr;
  if (sig == SIGALRM) {
    const char msg[] = "fuzz driver: input ran past the timeout\n";
    (void)!::write(2, msg, sizeof msg - 1);
  }
  ::signal(SIGABRT, SIG_DFL);
  ::abort();
}

struct Options {
  long long runs = 0;  // mutated runs; -1: until the time bound
  double max_total_time = 0;
  uint64_t seed = 1;
  size_t max_len = 4096;
  unsigned timeout = 0;
  std::string dict;
  std::string artifact_prefix;
  std::vector<std::string> paths;
};

bool starts(const std::string& a, const char* p) { return a.rfind(p, 0) == 0; }

Options parse_options(int argc, char** argv) {
  Options o;
  bool time_given = false, runs_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&](const char* p) { return a.substr(std::strlen(p)); };
    if (starts(a, "-runs=")) {
      o.runs = std::stoll(val("-runs="));
      runs_given = true;
    } else if (starts(a, "-max_total_time=")) {
      o.max_total_time = std::stod(val("-max_total_time="));
      time_given = true;
    } else if (starts(a, "-seed=")) {
      o.seed = std::stoull(val("-seed="));
    } else if (starts(a, "-max_len=")) {
      o.max_len = std::stoull(val("-max_len="));
    } else if (starts(a, "-timeout=")) {
      o.timeout = static_cast<unsigned>(std::stoul(val("-timeout=")));
    } else if (starts(a, "-dict=")) {
      o.dict = val("-dict=");
    } else if (starts(a, "-artifact_prefix=")) {
      o.artifact_prefix = val("-artifact_prefix=");
    } else if (starts(a, "-")) {
      std::fprintf(stderr, "fuzz driver: ignoring option %s\n", a.c_str());
    } else {
      o.paths.push_back(a);
    }
  }
  if (time_given && !runs_given) o.runs = -1;
  return o;
}

Input read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// libFuzzer's dictionary format: one "token" per line (escapes \\ \" \xNN), an optional
// name= before it, # comments.
std::vector<Input> read_dict(const std::string& path) {
  std::vector<Input> out;
  if (path.empty()) return out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    size_t q = line.find('"');
    if (line.empty() || line[0] == '#' || q == std::string::npos) continue;
    size_t end = line.rfind('"');
    if (end <= q) continue;
    Input tok;
    for (size_t i = q + 1; i < end; ++i) {
      if (line[i] == '\\' && i + 1 < end) {
        char c = line[++i];
        if (c == 'x' && i + 2 < end) {
          tok.push_back(static_cast<uint8_t>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          tok.push_back(static_cast<uint8_t>(c));
        }
      } else {
        tok.push_back(static_cast<uint8_t>(line[i]));
      }
    }
    if (!tok.empty()) out.push_back(std::move(tok));
  }
  return out;
}

// xorshift64*: small, fast and fully determined by the seed.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

void mutate(Input& x, Rng& rng, const std::vector<Input>& pool, const std::vector<Input>& dict,
            size_t max_len) {
  static const uint8_t kInteresting[] = {0,   1,   0x7f, 0x80, 0xff, '"', '\\', '[', ']', '{',
                                         '}', ',', ':',  '0',  '9',  '-', 'e',  '.', ' ', '\''};
  const int steps = 1 + static_cast<int>(rng.below(4));
  for (int k = 0; k < steps; ++k) {
    switch (rng.below(7)) {
      case 0:
        if (!x.empty()) x[rng.below(x.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
        break;
      case 1:
        if (!x.empty()) x[rng.below(x.size())] = kInteresting[rng.below(sizeof kInteresting)];
        break;
      case 2: {
        size_t at = rng.below(x.size() + 1), n = 1 + rng.below(4);
        for (size_t i = 0; i < n; ++i) x.insert(x.begin() + at, static_cast<uint8_t>(rng.next()));
        break;
      }
      case 3:
        if (!x.empty()) {
          size_t at = rng.below(x.size()), n = 1 + rng.below(std::min<size_t>(x.size() - at, 16));
          x.erase(x.begin() + at, x.begin() + at + n);
        }
        break;
      case 4:
        if (!x.empty()) {
          size_t at = rng.below(x.size()), n = 1 + rng.below(std::min<size_t>(x.size() - at, 32));
          Input part(x.begin() + at, x.begin() + at + n);
          x.insert(x.begin() + rng.below(x.size() + 1), part.begin(), part.end());
        }
        break;
      case 5: {
        const Input& other = pool[rng.below(pool.size())];
        if (other.empty()) break;
        size_t from = rng.below(other.size()), at = rng.below(x.size() + 1);
        x.resize(at);
        x.insert(x.end(), other.begin() + from, other.end());
        break;
      }
      default:
        if (!dict.empty()) {
          const Input& tok = dict[rng.below(dict.size())];
          x.insert(x.begin() + rng.below(x.size() + 1), tok.begin(), tok.end());
        }
        break;
    }
  }
  if (x.size() > max_len) x.resize(max_len);
}

void run_one(const Input& x, unsigned timeout) {
  g_data = x.data();
  g_size = x.size();
  if (timeout) ::alarm(timeout);
  fuzz_one(x.data(), x.size());
  if (timeout) ::alarm(0);
  g_data = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  std::snprintf(g_crash_path, sizeof g_crash_path, "%scrash-input", o.artifact_prefix.c_str());
  std::snprintf(g_timeout_path, sizeof g_timeout_path, "%stimeout-input", o.artifact_prefix.c_str());
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM}) ::signal(sig, on_signal);

  std::vector<Input> seeds;
  for (const std::string& p : o.paths) {
    std::vector<fs::path> files;
    if (fs::is_directory(p)) {
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
    } else if (fs::exists(p)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "fuzz driver: no such file or folder: %s\n", p.c_str());
      return 2;
    }
    for (const fs::path& f : files) seeds.push_back(read_file(f));
  }
  const auto start = std::chrono::steady_clock::now();
  for (const Input& x : seeds) run_one(x, o.timeout);
  std::fprintf(stderr, "fuzz driver: %zu inputs ran\n", seeds.size());
  if (o.runs == 0) return 0;

  if (seeds.empty()) seeds.push_back(Input());
  const std::vector<Input> dict = read_dict(o.dict);
  Rng rng(o.seed);
  std::vector<Input> pool = seeds;
  const size_t kRecent = 64;
  long long done = 0;
  for (; o.runs < 0 || done < o.runs; ++done) {
    if ((done & 63) == 0 && o.max_total_time > 0) {
      std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
      if (spent.count() >= o.max_total_time) break;
    }
    Input x = pool[rng.below(pool.size())];
    mutate(x, rng, pool, dict, o.max_len);
    run_one(x, o.timeout);
    // keep a few recent mutants so that mutations can build on each other
    if (pool.size() < seeds.size() + kRecent)
      pool.push_back(std::move(x));
    else
      pool[seeds.size() + rng.below(kRecent)] = std::move(x);
  }
  std::fprintf(stderr, "fuzz driver: %lld mutated inputs ran\n", done);
  return 0;
}
