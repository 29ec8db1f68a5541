// t_page_writer: worker threads, their queue of prepared writes and the outcomes in order.
#include "app/batch/page_writer.h"

#include <system_error>

#include "frame/allocator.h"
#include "system/processors.h"

namespace n_app::n_batch {

std::uint32_t t_page_writer::default_workers() {
  std::uint32_t usable = n_system::usable_processors();
  return usable < 4 ? usable : 4;
}

t_page_writer::~t_page_writer() { stop(nullptr); }

bool t_page_writer::start_failed(std::uint32_t workers) {
  if (m_workers > 0 || workers == 0) return m_workers == 0;
  if (workers > k_max_workers) workers = k_max_workers;
  // Enough jobs that the compile seldom waits and workers wake in batches,
  // few enough to stay small.
  std::uint32_t jobs = workers * 32 < 64 ? 64 : workers * 32;
  m_ring = n_memory::t_allocator::allocate_array<t_job>(jobs);
  m_states = n_memory::t_allocator::allocate_array<std::atomic<e_state>>(jobs);
  if (!m_ring || !m_states) {
    n_memory::t_allocator::release_array(m_ring);
    n_memory::t_allocator::release_array(m_states);
    m_ring = nullptr;
    m_states = nullptr;
    return true;
  }
  m_jobs = jobs;
  m_given = m_taken = m_next_write = m_unannounced = 0;
  m_stopping = false;
  for (std::uint32_t i = 0; i < workers; ++i) {
    // A system out of threads gives the workers it could start; none is the
    // compile's thread alone. std::thread reports that only by throwing.
    try {
      m_threads[i] = std::thread(&t_page_writer::work, this);
    } catch (const std::system_error&) {
      break;
    }
    ++m_workers;
  }
  if (m_workers == 0) stop(nullptr);
  return m_workers == 0;
}

void t_page_writer::stop(t_outcomes* outcomes) {
  if (m_workers > 0) {
    take_until(m_given, outcomes);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stopping = true;
    }
    m_queued.notify_all();
    for (std::uint32_t i = 0; i < m_workers; ++i) m_threads[i].join();
    m_workers = 0;
  }
  n_memory::t_allocator::release_array(m_ring);
  n_memory::t_allocator::release_array(m_states);
  m_ring = nullptr;
  m_states = nullptr;
  m_jobs = 0;
}

t_page_writer::t_job& t_page_writer::next(t_outcomes& outcomes) {
  // Half the ring at once: the thread sleeps about once per half, not once per write.
  if (outstanding() == m_jobs) take_until(m_taken + m_jobs / 2, &outcomes);
  return m_ring[m_given % m_jobs];
}

void t_page_writer::give(t_job& job) {
  std::uint32_t index = m_given % m_jobs;
  if (&job != &m_ring[index]) return;
  // A free job is no worker's: it is queued without the lock, the job's bytes before it.
  m_states[index].store(state_queued, std::memory_order_release);
  ++m_given;
  // Waking a worker costs a system call: a batch of writes at a time.
  if (++m_unannounced >= m_jobs / 4) announce();
}

void t_page_writer::announce() {
  if (m_unannounced == 0) return;
  m_unannounced = 0;
  // A worker looks at the states under the lock: taking it once orders the
  // writes queued since with that look, so the wake cannot fall between a
  // look that missed them and the wait.
  { std::lock_guard<std::mutex> lock(m_lock); }
  m_queued.notify_one();
}

void t_page_writer::settle(t_outcomes& outcomes) {
  take_until(m_given, &outcomes);
}

void t_page_writer::take_until(std::uint32_t end, t_outcomes* outcomes) {
  announce();
  auto ended = [&](std::uint32_t n) { return m_states[n % m_jobs] == state_ended; };
  while (m_taken != end) {
    std::uint32_t ready = m_taken;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // The newest of them first: by the time it ends most of the others
      // have, so the thread is woken once for them all.
      for (std::uint32_t awaited : {end - 1, m_taken}) {
        m_awaited = awaited;
        m_ended.wait(lock, [&] { return ended(awaited); });
      }
      while (ready != end && ended(ready)) m_states[ready++ % m_jobs] = state_free;
    }
    for (; m_taken != ready; ++m_taken) {
      if (outcomes) outcomes->ended(m_ring[m_taken % m_jobs]);
    }
  }
}

void t_page_writer::work() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_queued.wait(lock, [&] { return m_stopping || m_states[m_next_write % m_jobs] == state_queued; });
    // A few writes at a time: the lock is taken twice per run, not per write.
    std::uint32_t first = m_next_write;
    while (m_next_write - first < k_run && m_states[m_next_write % m_jobs] == state_queued) {
      m_states[m_next_write % m_jobs] = state_writing;
      ++m_next_write;
    }
    std::uint32_t end = m_next_write;
    if (end == first) return;  // stopping, and nothing is left to write
    // More of the batch waits: another worker shares it.
    bool more = m_states[m_next_write % m_jobs] == state_queued;
    lock.unlock();
    if (more) m_queued.notify_one();
    for (std::uint32_t n = first; n != end; ++n) {
      t_job& job = m_ring[n % m_jobs];
      job.outcome = n_files::t_book_folder::write_prepared(job.target, job.bytes.buffer(), job.count);
    }
    lock.lock();
    for (std::uint32_t n = first; n != end; ++n) m_states[n % m_jobs] = state_ended;
    // Only the run that holds the awaited write wakes the compile's thread.
    if (m_awaited - first < end - first) m_ended.notify_one();
  }
}

}  // namespace n_app::n_batch
