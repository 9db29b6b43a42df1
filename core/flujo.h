#pragma once
// Byte streams: a host file (64-bit positions, pread/pwrite) and memory. Images read
// an abstract stream; only these classes and hardware/ touch OS handles.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TStream {
 public:
  virtual ~TStream() = default;

  // Positional access. ReadAt returns fewer bytes than asked at the end of the stream.
  virtual size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) = 0;
  virtual void WriteAt(uint64_t Pos, std::span<const uint8_t> B) = 0;
  virtual uint64_t Size() = 0;
  virtual void SetSize(uint64_t N) = 0;
  // The host file's name, for formats that look at the extension; empty otherwise.
  virtual std::string FileName() const { return {}; }
  // Hands the writes still gathered in the stream to the OS; a failure raises the write
  // error. Every user-level action ends with it, so that what it wrote is in the file.
  virtual void Flush() {}
  // Flush, then waits until what was written is on the medium itself (fdatasync), so
  // that it outlives a power loss. Once per action: it costs a round trip to the disk.
  virtual void Sincroniza() { Flush(); }

  // Sequential access from Position.
  uint64_t Position = 0;
  size_t Read(std::span<uint8_t> B) {
    size_t n = ReadAt(Position, B);
    Position += n;
    return n;
  }
  void Write(std::span<const uint8_t> B) {
    WriteAt(Position, B);
    Position += B.size();
  }
  // The whole stream from its start.
  std::vector<uint8_t> ReadAll();
};

// Reads at Pos until B is full or the stream ends (a stream may hand out less than
// asked before its end); returns the bytes read.
size_t LeeCompleto(TStream& St, uint64_t Pos, std::span<uint8_t> B);

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> D, std::string Name = {})
      : Data(std::move(D)), Name_(std::move(Name)) {}
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override;
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override;
  uint64_t Size() override { return Data.size(); }
  void SetSize(uint64_t N) override;
  std::string FileName() const override { return Name_; }
  std::vector<uint8_t> Data;

 private:
  std::string Name_;
};

// How a host file is opened. The locks are open-file-description locks, so they
// exclude other writers in other programs and in this one alike.
enum class TModoFichero {
  LecturaCompartida,     // read only, others may read and write
  LecturaEscrituraExcl,  // read and write, no other writer (and no other locker)
  LecturaExcl,           // read only, no other writer
  CreaExcl,              // create or truncate for writing, no one else meanwhile
};

class TFileStream : public TStream {
 public:
  // Throws nothing: returns null and sets errno when the file cannot be opened so.
  static std::unique_ptr<TFileStream> Abre(const std::string& Path, TModoFichero Modo);
  // Wraps a descriptor already open (the stream closes it).
  TFileStream(int Fd, std::string Path, bool Writable);
  // A file this program has just created (O_EXCL) and holds alone: it starts empty and
  // no one else's changes are looked for.
  enum TNuevo { Nuevo };
  TFileStream(int Fd, std::string Path, TNuevo);
  ~TFileStream() override;

  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override;
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override;
  uint64_t Size() override;
  void SetSize(uint64_t N) override;
  std::string FileName() const override { return Path_; }
  bool Writable() const { return Writable_; }
  void Flush() override;
  void Sincroniza() override;
  // Whether another program changed the file's size or modification time since it was
  // opened (or since this stream's last Flush), or put another file at its path. Writing then would
  // overwrite its changes with a picture of the file that is out of date; WriteAt refuses at the
  // first write after a Flush (every action ends with one), and a run of writes goes on unchecked.
  bool ChangedOutside();
  // Raises the image layer's error asking to reopen the file when ChangedOutside.
  void CheckUnchanged();

 private:
  void WriteNow(uint64_t Pos, std::span<const uint8_t> B);
  void WritePending();
  void NoteState();
  int Fd_;
  std::string Path_;
  bool Writable_;
  // Size and modification time as this stream last left the file.
  bool Seen_ = false;  // the last look at the file succeeded
  // We wrote since that look (the run of writes that Flush ends): the file's time is
  // then our own, and its size the one we left.
  bool Ours_ = false;
  bool Vigila_ = true;  // look for changes from outside
  uint64_t SeenSize_ = 0;
  int64_t SeenSec_ = 0, SeenNsec_ = 0;
  // Sequential writes are gathered so that a file written sector by sector costs a few
  // large system calls.
  std::vector<uint8_t> Pend_;
  uint64_t PendPos_ = 0;
};
