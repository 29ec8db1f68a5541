// floor_writer: the floor of writing a site: the files of a site that yqtbc
// wrote, read into memory first, then written into a new folder with plain
// open/write/close from N threads. Only the writing is timed.
//
// Usage: floor_writer [--threads N] SITE COPY
//   SITE  the folder to read (yqtbc's output/)
//   COPY  the folder to write; it must not exist
// Prints one line: seconds=S files=F bytes=B threads=N
// Exit status 0 when every file was written, 1 when one was not, 2 on a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct t_file {
  std::string path;  // in COPY
  std::string bytes;
};

double seconds_now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool write_file_failed(const t_file& file) {
  int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  const char* at = file.bytes.data();
  std::size_t left = file.bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return true;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::close(fd) != 0;
}

int usage() {
  std::fputs("usage: floor_writer [--threads N] SITE COPY\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else {
      names.push_back(argv[i]);
    }
  }
  if (names.size() != 2 || threads < 1 || threads > 64) return usage();
  const fs::path site = names[0], copy = names[1];
  std::error_code error;
  if (!fs::is_directory(site, error) || fs::exists(copy, error)) return usage();

  // Folders in the order they must be made, files in the order of the walk
  // sorted by name (yqtbc writes page after page).
  std::vector<std::string> folders{copy.string()};
  std::vector<t_file> files;
  unsigned long long bytes = 0;
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(site, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    found.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "floor_writer: cannot read %s: %s\n", site.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) {
    fs::path target = copy / fs::relative(path, site);
    if (fs::is_directory(path)) {
      folders.push_back(target.string());
    } else if (fs::is_regular_file(path)) {
      std::ifstream in(path, std::ios::binary);
      t_file file{target.string(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
      bytes += file.bytes.size();
      files.push_back(std::move(file));
    }
  }

  double start = seconds_now();
  for (const std::string& folder : folders) {
    if (::mkdir(folder.c_str(), 0755) != 0) {
      std::fprintf(stderr, "floor_writer: cannot make %s: %s\n", folder.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      if (write_file_failed(files[i])) failed = true;
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  double seconds = seconds_now() - start;
  if (failed) {
    std::fputs("floor_writer: a file could not be written\n", stderr);
    return 1;
  }
  std::printf("seconds=%.6f files=%zu bytes=%llu threads=%d\n", seconds, files.size(), bytes, threads);
  return 0;
}
