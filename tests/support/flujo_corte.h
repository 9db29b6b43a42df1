#pragma once
// A medium for crash sweeps: a base image whose writes are kept aside per sector, and
// whose write number Corte and every later one fail (or that one alone, for a failure
// the medium recovers from). Every write can be recorded, so that the medium after a
// crash at write k is the base with the first k writes.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/excepciones.h"
#include "core/flujo.h"

namespace apoyo {

class TFlujoCorte : public TStream {
 public:
  TFlujoCorte(const std::vector<uint8_t>& Base, size_t Corte, bool Solo = false)
      : Base_(Base), Corte_(Corte), Solo_(Solo) {}
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> B) override {
    if (Pos >= Base_.size()) return 0;
    const size_t n = size_t(std::min<uint64_t>(B.size(), Base_.size() - Pos));
    for (size_t i = 0; i < n;) {
      const uint64_t s = (Pos + i) / 512, o = (Pos + i) % 512;
      const size_t k = std::min<size_t>(n - i, 512 - o);
      auto it = Escritos.find(s);
      const uint8_t* src = it != Escritos.end() ? it->second.data() : &Base_[s * 512];
      std::memcpy(&B[i], src + o, k);
      i += k;
    }
    return n;
  }
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override {
    const size_t n = Escrituras++;
    if (Solo_ ? n == Corte_ : n >= Corte_) throw EImagen("crash");
    if (Registro) Registro->emplace_back(Pos, std::vector<uint8_t>(B.begin(), B.end()));
    if (Pos + B.size() > Base_.size()) throw EImagen("write past the end of the image");
    for (size_t i = 0; i < B.size();) {
      const uint64_t s = (Pos + i) / 512, o = (Pos + i) % 512;
      const size_t k = std::min<size_t>(B.size() - i, 512 - o);
      auto it = Escritos.find(s);
      if (it == Escritos.end())
        it =
            Escritos.emplace(s, std::vector<uint8_t>(&Base_[s * 512], &Base_[s * 512] + 512)).first;
      std::memcpy(it->second.data() + o, &B[i], k);
      i += k;
    }
  }
  uint64_t Size() override { return Base_.size(); }
  void SetSize(uint64_t) override { throw EImagen("no resize"); }
  std::string FileName() const override { return "c.img"; }

  size_t Escrituras = 0;
  std::map<uint64_t, std::vector<uint8_t>> Escritos;  // sector -> its bytes now
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>>* Registro = nullptr;  // every write

 private:
  const std::vector<uint8_t>& Base_;
  size_t Corte_;
  bool Solo_;
};

}  // namespace apoyo
