// t_page_writer: finished pages written from worker threads. The compile's
// thread prepares each write (its folder and names, through the book
// folder), hands over a copy of the bytes and goes on; the workers do the
// prepared writes, which take system calls alone. Writes end in any order,
// but their outcomes come back in the order the writes were given, and only
// on the compile's thread: when a job is needed and all are given, and when
// the compile settles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "files/book_folder.h"
#include "frame/array.h"
#include "frame/tstring.h"

namespace n_app::n_batch {

class t_page_writer {
 public:
  using e_write = n_files::t_book_folder::e_write;

  // One write: filled on the compile's thread, done by a worker.
  struct t_job {
    n_files::t_book_folder::t_prepared target;
    n_frame::t_array<unsigned char> bytes;  // the first count bytes are the file
    std::uint32_t count = 0;
    n_character::t_string path;  // the file's path text, for the compile's messages
    e_write outcome = e_write::written;
  };

  // What the compile's thread does with each ended write, oldest first.
  class t_outcomes {
   public:
    virtual ~t_outcomes() = default;
    virtual void ended(t_job& job) = 0;
  };

  // The default number of workers: one per processor the process may use
  // (its affinity, its cgroup's CPU quota), at most 4.
  static std::uint32_t default_workers();

  t_page_writer() = default;
  t_page_writer(const t_page_writer&) = delete;
  t_page_writer& operator=(const t_page_writer&) = delete;
  // Stops the workers once every write given has ended.
  ~t_page_writer();

  // Starts workers threads (at most k_max_workers); true when not one
  // could be started or memory for the jobs ran out, and nothing runs then.
  bool start_failed(std::uint32_t workers);
  bool running() const { return m_workers > 0; }
  // Waits for every write given, then ends the workers; outcomes not yet
  // taken are given to outcomes (none: dropped).
  void stop(t_outcomes* outcomes);

  // The job to fill for the next write. When every job is given, waits for
  // the oldest half of them to end and gives their outcomes to outcomes first.
  t_job& next(t_outcomes& outcomes);
  // Gives the job that next returned to the workers.
  void give(t_job& job);
  // Waits for every write given and gives their outcomes to outcomes, oldest first.
  void settle(t_outcomes& outcomes);
  // Writes given whose outcomes were not taken yet.
  std::uint32_t outstanding() const { return m_given - m_taken; }
  // Whether match holds for one of them (only what the compile's thread
  // filled is looked at: the worker changes no field of it but its outcome).
  template <class F>
  bool any_given(F match) const {
    for (std::uint32_t n = m_taken; n != m_given; ++n) {
      if (match(m_ring[n % m_jobs])) return true;
    }
    return false;
  }

  static constexpr std::uint32_t k_max_workers = 64;
  // Writes a worker takes at once.
  static constexpr std::uint32_t k_run = 8;

 private:
  enum e_state : std::uint8_t { state_free, state_queued, state_writing, state_ended };
  // Takes the outcomes of the writes given before write number end, oldest
  // first, each once its write has ended.
  void take_until(std::uint32_t end, t_outcomes* outcomes);
  // Wakes a worker for the writes given since the last call.
  void announce();
  void work();

  std::uint32_t m_workers = 0;
  std::uint32_t m_jobs = 0;        // jobs in the ring
  t_job* m_ring = nullptr;         // m_jobs jobs; job n of the writes given is m_ring[n % m_jobs]
  // Changed under m_lock, but for a write given, which the compile's thread
  // marks queued on its own (announce then orders it with the workers' looks).
  std::atomic<e_state>* m_states = nullptr;
  std::uint32_t m_given = 0;       // writes given so far (compile's thread)
  std::uint32_t m_taken = 0;       // outcomes taken so far (compile's thread)
  std::uint32_t m_unannounced = 0; // writes given since a worker was last woken (compile's thread)
  std::uint32_t m_next_write = 0;  // the next write a worker takes; guarded by m_lock
  std::uint32_t m_awaited = 0;     // the write the compile's thread waits for; guarded by m_lock
  bool m_stopping = false;         // guarded by m_lock
  std::mutex m_lock;
  std::condition_variable m_queued;  // a write was given, or the workers must end
  std::condition_variable m_ended;   // a write ended
  std::thread m_threads[k_max_workers];
};

}  // namespace n_app::n_batch
