// The log file of a run: opened for appending, written line by line, and
// whether any write to it failed.
#ifndef VARNOX_REPORT_LOG_FILE_H_
#define VARNOX_REPORT_LOG_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace varnox {

// Writes nothing while closed. A failed write is kept as a fact, not
// reported here: whoever writes the lines reports the first one (see
// ReportLines), so that the log never writes to the console itself.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends, or creates the file with one empty line. Neither open follows
  // a link, and only a regular file is taken.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void Line(std::string_view text);  // the text and a line end
  void Raw(std::string_view bytes);  // bytes as given
  // Writes out what is still buffered.
  void Flush();
  void Close();

  // Whether any write, flush or close failed since the log was opened.
  bool Failed() const { return failed_; }
  // True once, for the first failure: the one that is reported.
  bool TakeFailureToReport();
  const std::string& name() const { return name_; }

  // The device and inode of the open log, from its descriptor; false while
  // no log is open. The walk uses them to pass over the program's own log.
  bool Identity(std::uint64_t* dev, std::uint64_t* ino) const;

 private:
  void Check();

  std::FILE* file_ = nullptr;
  std::string name_;
  bool failed_ = false;
  bool failure_reported_ = false;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_LOG_FILE_H_
