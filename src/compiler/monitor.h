// QTBmonitor: what a long reading asks between its steps; the host realises it.
#pragma once

class QTBmonitor {
 public:
  virtual ~QTBmonitor() = default;
  // True when the running operation should stop at its next check.
  virtual bool aborted() = 0;
};
