// Mailboxes and single messages through GMime: a pread-backed stream, parts decoded into members, uuencoded blocks in text.
#include <gmime/gmime.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "container/read/walk.h"

namespace varnox::container {
namespace {

// A GMime stream over a Source. Positions are absolute, as in every GMime
// stream; reading is by pread (or a copy out of memory), so neither the
// caller's descriptor offset nor its file is touched, and a mailbox is
// never copied: the parser keeps parts as substreams of this one.
struct SourceStream {
  GMimeStream parent;
  const Source* source;
};

struct SourceStreamClass {
  GMimeStreamClass parent_class;
};

GType SourceStreamType();

ssize_t StreamRead(GMimeStream* stream, char* buf, size_t len) {
  auto* s = reinterpret_cast<SourceStream*>(stream);
  if (stream->position >= stream->bound_end) return 0;
  std::uint64_t room = static_cast<std::uint64_t>(stream->bound_end - stream->position);
  if (len > room) len = static_cast<size_t>(room);
  long long got = s->source->ReadAt(static_cast<std::uint64_t>(stream->position),
                                    reinterpret_cast<std::uint8_t*>(buf), len);
  if (got > 0) stream->position += got;
  return static_cast<ssize_t>(got);
}

ssize_t StreamWrite(GMimeStream*, const char*, size_t) { return -1; }
int StreamNothing(GMimeStream*) { return 0; }
gboolean StreamEos(GMimeStream* stream) { return stream->position >= stream->bound_end; }
int StreamReset(GMimeStream* stream) {
  stream->position = stream->bound_start;
  return 0;
}

gint64 StreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
  gint64 to = offset;
  if (whence == GMIME_STREAM_SEEK_CUR) to = stream->position + offset;
  if (whence == GMIME_STREAM_SEEK_END) to = stream->bound_end + offset;
  if (to < stream->bound_start || to > stream->bound_end) return -1;
  stream->position = to;
  return to;
}

gint64 StreamTell(GMimeStream* stream) { return stream->position; }
gint64 StreamLength(GMimeStream* stream) { return stream->bound_end - stream->bound_start; }

GMimeStream* NewSourceStream(const Source* source, gint64 start, gint64 end) {
  auto* s = static_cast<SourceStream*>(g_object_new(SourceStreamType(), nullptr));
  s->source = source;
  g_mime_stream_construct(&s->parent, start, end);
  return &s->parent;
}

GMimeStream* StreamSubstream(GMimeStream* stream, gint64 start, gint64 end) {
  return NewSourceStream(reinterpret_cast<SourceStream*>(stream)->source, start, end);
}

void SourceStreamClassInit(gpointer klass, gpointer) {
  auto* c = static_cast<GMimeStreamClass*>(klass);
  c->read = StreamRead;
  c->write = StreamWrite;
  c->flush = StreamNothing;
  c->close = StreamNothing;
  c->eos = StreamEos;
  c->reset = StreamReset;
  c->seek = StreamSeek;
  c->tell = StreamTell;
  c->length = StreamLength;
  c->substream = StreamSubstream;
}

// GMime wants its one-time set-up before any use; the stream type is
// registered once beside it. Both stay for the life of the process. A
// process may hold two copies of this code, one linked in and one in the
// loaded container module (the tests do): type names are process-wide, so
// each copy's name carries the address of its own class set-up.
GType SourceStreamType() {
  static GType type = [] {
    g_mime_init();
    std::string name = "VarnoxSourceStream" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(&SourceStreamClassInit));
    return g_type_register_static_simple(GMIME_TYPE_STREAM, name.c_str(), sizeof(SourceStreamClass),
                                         SourceStreamClassInit, sizeof(SourceStream), nullptr,
                                         static_cast<GTypeFlags>(0));
  }();
  return type;
}

template <typename T>
struct Unref {
  T* object;
  ~Unref() {
    if (object) g_object_unref(object);
  }
};

// Multiparts nested in one another within a message, enclosed messages
// included.
constexpr unsigned kMaxMultipartDepth = 256;

class MailWalk {
 public:
  MailWalk(Walk& walk, const std::string& path, unsigned level) : walk_(walk), path_(path), level_(level) {}

  // The parts of one message below `prefix` ("3/" in a mailbox, "" for a
  // message file); false once the read of this container is over.
  bool Message(GMimeMessage* message, const std::string& prefix) {
    GMimeObject* root = g_mime_message_get_mime_part(message);
    if (!root) return true;
    int counter = 0;
    return Object(root, prefix, counter);
  }

 private:
  bool Object(GMimeObject* object, const std::string& prefix, int& counter) {
    if (walk_.Done() || over_) return false;
    if (GMIME_IS_MULTIPART(object)) {
      // The parser keeps multiparts only to a depth of its own (1024) and
      // drops what lies deeper without a word, so a mail nested past it
      // would pass as clean with its payload never seen. Multiparts are
      // read to a depth well short of that, far beyond any real mail; one
      // deeper is reported instead.
      if (multipart_depth_ >= kMaxMultipartDepth) {
        walk_.Report(Walk::Join(path_, NestedPath(prefix)), NestingReason(kMaxMultipartDepth));
        return true;
      }
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      int count = g_mime_multipart_get_count(multipart);
      ++multipart_depth_;
      bool more = true;
      for (int i = 0; i < count && more; ++i)
        more = Object(g_mime_multipart_get_part(multipart, i), prefix, counter);
      --multipart_depth_;
      return more;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      ++counter;
      std::string name = prefix + PartName(object, counter);
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (!inner) return true;
      // Enclosed messages add no "//" level but are nested all the same;
      // they count toward the depth so that no chain of them runs deep.
      if (walk_.Depth(level_) + 1 >= walk_.limits().max_depth) {
        walk_.Report(Walk::Join(path_, name),
                     NestingReason(walk_.limits().max_depth));
        return true;
      }
      walk_.EnterHiddenLevel();
      bool more = Message(inner, name + "/");
      walk_.LeaveHiddenLevel();
      return more;
    }
    if (!GMIME_IS_PART(object)) return true;
    ++counter;
    GMimePart* part = GMIME_PART(object);
    std::string member_path = Walk::Join(path_, prefix + PartName(object, counter));
    if (!Count()) return false;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    walk_.BeginMember(level_);
    Take take = Take::kAll;
    if (raw) {
      g_mime_stream_reset(raw);
      GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
      take = Decode(raw, encoding);
    }
    walk_.Deliver(member_path, level_);
    if (walk_.stopped()) return false;
    walk_.ReportTake(member_path, take);
    if (walk_.Done()) return false;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type && g_mime_content_type_is_type(type, "text", "*") && !walk_.LevelAt(level_).spooled)
      return Uuencoded(prefix);
    return true;
  }

  bool Count() {
    if (++members_ <= walk_.limits().max_members) return true;
    walk_.Report(path_, "more than " + std::to_string(walk_.limits().max_members) + " members");
    over_ = true;
    return false;
  }

  // Streams the part's content through the transfer decoding into the member.
  Take Decode(GMimeStream* raw, GMimeContentEncoding encoding) {
    GMimeStream* filtered = g_mime_stream_filter_new(raw);
    Unref<GMimeStream> hold{filtered};
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
      GMimeFilter* filter = g_mime_filter_basic_new(encoding, FALSE);
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
      g_object_unref(filter);
    }
    std::vector<std::uint8_t>& chunk = walk_.Chunk();
    for (;;) {
      ssize_t got = g_mime_stream_read(filtered, reinterpret_cast<char*>(chunk.data()), chunk.size());
      if (got <= 0) return Take::kAll;
      Take take = walk_.Append(level_, chunk.data(), static_cast<std::size_t>(got));
      if (take != Take::kAll) return take;
    }
  }

  // Every "begin <mode> <name>" block in a text part (in memory) becomes a
  // member of its own beside the part.
  bool Uuencoded(const std::string& prefix) {
    Level& lv = walk_.LevelAt(level_);
    std::string& text = walk_.Scratch();
    text.assign(reinterpret_cast<const char*>(lv.memory.data()), lv.memory.size());
    std::size_t at = 0;
    while ((at = text.find("begin ", at)) != std::string::npos) {
      std::size_t line_start = at;
      at += 6;
      if (line_start != 0 && text[line_start - 1] != '\n') continue;
      std::size_t eol = text.find('\n', at);
      if (eol == std::string::npos) return true;
      std::size_t mode_end = at;
      while (mode_end < eol && text[mode_end] >= '0' && text[mode_end] <= '7') ++mode_end;
      if (mode_end == at || mode_end - at > 4 || mode_end >= eol || text[mode_end] != ' ') continue;
      std::string name(text, mode_end + 1, eol - mode_end - 1);
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
      name = std::string(StripLeading(name));
      if (name.empty()) continue;
      if (!Count()) return false;
      std::size_t end = text.find("\nend", eol);
      std::size_t block_end = end == std::string::npos ? text.size() : end + 4;
      std::string member_path = Walk::Join(path_, prefix + name);
      walk_.BeginMember(level_);
      Take take = DecodeUu(text.data() + line_start, block_end - line_start);
      walk_.Deliver(member_path, level_);
      if (walk_.stopped()) return false;
      walk_.ReportTake(member_path, take);
      if (walk_.Done()) return false;
      at = block_end;
    }
    return true;
  }

  Take DecodeUu(const char* block, std::size_t n) {
    GMimeFilter* filter = g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_UUENCODE, FALSE);
    Unref<GMimeFilter> hold{filter};
    char* out = nullptr;
    size_t out_len = 0, out_prespace = 0;
    // The filter finds the "begin" line itself while filtering; completing
    // flushes what it still holds.
    g_mime_filter_filter(filter, const_cast<char*>(block), n, 0, &out, &out_len, &out_prespace);
    if (out && out_len > 0) {
      Take take = walk_.Append(level_, reinterpret_cast<const std::uint8_t*>(out), out_len);
      if (take != Take::kAll) return take;
    }
    out = nullptr;
    out_len = 0;
    g_mime_filter_complete(filter, const_cast<char*>(block + n), 0, 0, &out, &out_len, &out_prespace);
    if (!out || out_len == 0) return Take::kAll;
    return walk_.Append(level_, reinterpret_cast<const std::uint8_t*>(out), out_len);
  }

  static std::string PartName(GMimeObject* object, int counter) {
    const char* filename = nullptr;
    if (GMIME_IS_PART(object)) filename = g_mime_part_get_filename(GMIME_PART(object));
    if (!filename) filename = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!filename) filename = g_mime_object_get_content_type_parameter(object, "name");
    std::string_view name = StripLeading(filename ? filename : "");
    if (name.empty()) return "part" + std::to_string(counter);
    return std::string(name);
  }

  // The message a prefix stands for: "3/part2/" is "3/part2", "" the
  // container itself.
  static std::string NestedPath(const std::string& prefix) {
    return prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1);
  }

  Walk& walk_;
  const std::string& path_;
  unsigned level_;
  unsigned multipart_depth_ = 0;  // multiparts open around the object at hand
  std::uint64_t members_ = 0;
  bool over_ = false;
};

}  // namespace

void ReadMail(Walk& walk, const Source& source, ContainerKind kind, const std::string& path, unsigned level) {
  GMimeStream* stream = NewSourceStream(&source, 0, static_cast<gint64>(source.size));
  Unref<GMimeStream> hold_stream{stream};
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  Unref<GMimeParser> hold_parser{parser};
  bool mbox = kind == ContainerKind::kMbox;
  g_mime_parser_set_format(parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
  MailWalk mail(walk, path, level);
  int index = 0;
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) {
      if (index == 0) walk.Report(path, "corrupt or truncated mail");
      return;
    }
    Unref<GMimeMessage> hold_message{message};
    ++index;
    if (!mail.Message(message, mbox ? std::to_string(index) + "/" : "")) return;
    if (!mbox) return;
  }
}

}  // namespace varnox::container
