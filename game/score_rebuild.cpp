// When the scoreboard is made whole and when it is brought up to date from the last
// one, and the rounds against other nodes finishing at the same time.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/failures.h"
#include "game/scores.h"
#include "platform/files.h"

namespace {

// What a target was made from, kept on it: the source's chain of appends, its size
// then and a digest of its last bytes.
constexpr const char* kMadeFromMark = "user.tumbler.made-from";

// The last bytes of what a target was made from, checked again before it is extended:
// a log put back from a copy of its own past (times and marks kept) ends otherwise.
constexpr int64_t kEndChecked = 256;

// FNV-1a of the source's bytes [size - kEndChecked, size) (fewer at its start): false
// when they cannot be read.
bool EndDigest(const platform::FileReader& source, int64_t size, uint64_t& digest) {
  const int64_t from = size > kEndChecked ? size - kEndChecked : 0;
  std::string bytes;
  if (platform::ReadRange(source, from, static_cast<size_t>(size - from), bytes) != 0 ||
      static_cast<int64_t>(bytes.size()) != size - from)
    return false;
  digest = 0xcbf29ce484222325ull;
  for (char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return true;
}

bool Same(const platform::FileState& a, const platform::FileState& b) {
  return a.inode == b.inode && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// The target was written after the last change of the source, and not in the future (a
// clock set back). Rebuilds write it only from a source that did not change between
// their read and their rename, so it then holds every record.
bool TargetCurrent(const std::string& target, const platform::FileState& source) {
  platform::FileState t;
  return platform::StateOfName(target, t) && source.modified < t.modified && t.modified <= platform::FileClockNow();
}

// The bytes appended since the old target are held whole; more make the target whole.
constexpr int64_t kMostAdded = 1 << 20;

// One try at putting the target in place from the source as it stands at `at`.
struct Round {
  Round(platform::FileReader& l, const std::string& s, const std::string& t, const TargetMaker& m, bool hold)
      : log(l), source(s), target(t), make(m), holdLock(hold) {}
  platform::FileReader& log;
  const std::string& source;
  const std::string& target;
  const TargetMaker& make;
  bool holdLock;
  platform::FileState at;
  platform::FileState boardSeen;
  bool hadBoard = false;
  platform::FileMark sourceMark;
  bool sourceAsLeft = false;
  platform::FileMark made;
  platform::FileReader old;
  bool fromOld = false;
  int readError = 0;
  bool extendable = false;
  bool updated = false;
  bool givenUp = false;  // an update that stopped half way: this round's file is not put in place

  // What the round starts from: the target as it is, and whether it can be updated.
  void Look(bool wholeOnly) {
    hadBoard = platform::StateOfName(target, boardSeen);
    // Only the door's appends since the last one marked, and the old target made from
    // the source as one of them left it: then only what was appended since is read.
    sourceAsLeft =
        platform::ReadMark(log.fd, platform::kAppendedMark, sourceMark) && platform::Describes(sourceMark, at);
    if (!wholeOnly && sourceAsLeft && platform::OpenReader(target, old, false) == 0) {
      platform::FileState t;
      fromOld = platform::StateOf(old.fd, t) == 0 && t.links == 1 && platform::ReadMark(old.fd, kMadeFromMark, made) &&
                platform::Describes(made, t) && made.chain == sourceMark.chain && made.sourceSize <= at.size &&
                at.size - made.sourceSize <= kMostAdded;
    }
  }

  bool Commit() {
    using platform::LockKind;
    if (readError != 0 || givenUp) return false;
    platform::FileState t;
    if (updated && !(platform::StateOf(old.fd, t) == 0 && platform::Describes(made, t))) {
      givenUp = true;  // the old target changed under the update (rewritten in place)
      return false;
    }
    if (!holdLock) platform::LockFile(log, LockKind::kExclusive);
    // The source as it was read, and the target as this round found it: another
    // node's rewrite in between stays.
    platform::FileState now, named, board;
    const bool hasBoard = platform::StateOfName(target, board);
    const bool same = platform::StateOf(log.fd, now) == 0 && now.size == at.size && now.modified == at.modified &&
                      now.changed == at.changed && platform::StateOfName(source, named) && named.inode == at.inode &&
                      hasBoard == hadBoard && (!hadBoard || Same(board, boardSeen));
    if (!same && !holdLock) platform::LockFile(log, LockKind::kUnlock);
    return same;
  }

  // From the old target and the bytes appended since; false to make it whole.
  bool Update(const platform::PieceSink& sink) {
    uint64_t end = 0;
    if (!EndDigest(log, made.sourceSize, end) || end != made.sourceEnd) return false;
    std::string added;
    if (platform::ReadRange(log, made.sourceSize, static_cast<size_t>(at.size - made.sourceSize), added) != 0 ||
        static_cast<int64_t>(added.size()) != at.size - made.sourceSize)
      return false;
    int oldError = 0;
    bool wrote = false;
    const platform::PieceSink counted = [&](std::string_view bytes) {
      wrote = wrote || !bytes.empty();
      sink(bytes);
    };
    // Larger pieces than the log's: the whole old board goes by, in fewer reads.
    if (!make.update(added, platform::ReadPieces(old, made.file.size, oldError, 1 << 18), counted, extendable)) {
      givenUp = wrote;
      return wrote;
    }
    updated = true;
    if (oldError != 0) givenUp = true;
    return true;
  }

  // The new target's mark, set once it is in place: what it was made from, when it
  // can be extended from there.
  void Seal(int fd) {
    platform::FileMark m;
    m.chain = sourceMark.chain;
    m.sourceSize = at.size;
    bool marked = false;
    if (sourceAsLeft && extendable && readError == 0 && EndDigest(log, at.size, m.sourceEnd)) {
      platform::SetMark(fd, kMadeFromMark, m);
      platform::FileMark set;
      marked = platform::ReadMark(fd, kMadeFromMark, set);
    } else {
      platform::RemoveMark(fd, kMadeFromMark);
    }
    if (make.sealed) make.sealed(fd, marked);
  }
};

}  // namespace

int RebuildFrom(const std::string& source, const std::string& target, const TargetMaker& make, bool& readFailed) {
  readFailed = false;
  platform::FileReader log;
  int rc = platform::OpenReader(source, log, false);
  if (rc == kFileNotFound)
    return platform::ReplaceFileWith(target, [&](const platform::PieceSink& sink) { make.build(OnePiece({}), sink); },
                                     {}, {});
  if (rc != 0) {
    readFailed = true;
    return rc;
  }
  using platform::LockKind;
  // The source is read without holding up the nodes appending to it; the table is put
  // in place only if nothing was appended meanwhile (each appending node rebuilds after
  // its append). After a few rounds lost to other nodes' games, the last one holds the
  // lock throughout, so it ends.
  constexpr int kUnlockedTries = 3;
  bool wholeOnly = !make.update;
  for (int attempt = 0;; ++attempt) {
    Round r(log, source, target, make, attempt >= kUnlockedTries);
    platform::LockFile(log, r.holdLock ? LockKind::kExclusive : LockKind::kShared);  // shared: no append half done
    if (rc = platform::StateOf(log.fd, r.at); rc != 0) {
      readFailed = true;
      break;
    }
    if (TargetCurrent(target, r.at)) break;  // a later node's rebuild has this one's record
    r.Look(wholeOnly);
    if (!r.holdLock) platform::LockFile(log, LockKind::kUnlock);
    rc = platform::ReplaceFileWith(
        target,
        [&](const platform::PieceSink& sink) {
          if (r.fromOld && r.Update(sink)) return;
          r.extendable = make.build(platform::ReadPieces(log, r.at.size, r.readError), sink);
        },
        [&]() { return r.Commit(); }, [&](int fd) { r.Seal(fd); });
    if (r.readError != 0) {
      readFailed = true;
      rc = platform::ErrorCodeFromErrno(r.readError);
      break;
    }
    if (rc != platform::kNotCommitted) break;
    if (r.givenUp) wholeOnly = true;  // made whole next round
    rc = 0;
  }
  return rc;  // the log closes, and its lock goes with it
}

bool ProvenTarget(const std::string& source, const std::string& target, platform::FileReader& reader,
                  platform::FileState& state) {
  // As the update's proof (see RebuildFrom), and the target made from all of the source.
  platform::FileReader log;
  platform::FileState at;
  platform::FileMark sourceMark, made;
  uint64_t end = 0;
  return platform::OpenReader(source, log, false) == 0 && platform::StateOf(log.fd, at) == 0 &&
         platform::ReadMark(log.fd, platform::kAppendedMark, sourceMark) && platform::Describes(sourceMark, at) &&
         platform::OpenReader(target, reader, false) == 0 && platform::StateOf(reader.fd, state) == 0 &&
         state.links == 1 && platform::ReadMark(reader.fd, kMadeFromMark, made) && platform::Describes(made, state) &&
         made.chain == sourceMark.chain && made.sourceSize == at.size && EndDigest(log, at.size, end) &&
         end == made.sourceEnd;
}
