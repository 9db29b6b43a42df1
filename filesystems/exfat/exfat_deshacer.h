#pragma once
// The journal of one writing operation: what the directories, the FAT and the bitmap
// were before it, put back (in memory, then on the medium as far as it lets us) when
// the operation does not reach its end.
#include <algorithm>
#include <vector>

#include "filesystems/exfat/exfat_cache.h"

class TSis_ExFAT::TDeshacer {
 public:
  explicit TDeshacer(TSis_ExFAT& S) : S_(S) {
    S_.Fat_->Abre();
    S_.Mapa_->Abre();
  }
  TDeshacer(const TDeshacer&) = delete;
  TDeshacer& operator=(const TDeshacer&) = delete;
  // Before entries [Ini, Fin) of D change.
  void Guarda(TDirCache& D, size_t Ini, size_t Fin) {
    GuardaDir(D);
    Fin = std::min(Fin, D.Capacidad());
    if (Ini < Fin) Trozos_.push_back({&D, Ini, {D.E(Ini), D.E(Ini) + (Fin - Ini) * exf::kEntrada}});
  }
  // Before D changes its size or place.
  void GuardaDir(TDirCache& D) {
    if (std::any_of(Estados_.begin(), Estados_.end(), [&](auto& e) { return e.D == &D; })) return;
    TEstado e{&D, D.Bytes.size(), D.Tramos, D.Fin, D.Pista, {}, false};
    if (auto* c = dynamic_cast<TCallBack*>(D.Dir->CallBack())) {
      e.Cb = *c;
      e.HayCb = true;
    }
    Estados_.push_back(std::move(e));
  }
  void Confirma() {
    Hecho_ = true;
    S_.Fat_->Confirma();
    S_.Mapa_->Confirma();
  }
  ~TDeshacer() {
    if (Hecho_) return;
    for (auto it = Estados_.rbegin(); it != Estados_.rend(); ++it) {
      TDirCache& d = *it->D;
      d.Bytes.resize(it->Bytes);
      d.Tramos = it->Tramos;
      d.Fin = it->Fin;
      d.Pista = std::min(d.Pista, it->Pista);
      if (it->HayCb) d.Dir->Datos<TCallBack>() = it->Cb;
    }
    for (auto it = Trozos_.rbegin(); it != Trozos_.rend(); ++it)
      if (it->Ini * exf::kEntrada + it->Bytes.size() <= it->D->Bytes.size())
        std::copy(it->Bytes.begin(), it->Bytes.end(), it->D->E(it->Ini));
    S_.Fat_->Deshace();
    S_.Mapa_->Deshace();
    // The directories first, then the tables: the order of a deletion.
    try {
      for (auto& t : Trozos_)
        S_.EscribeEntradas(*t.D, t.Ini, t.Ini + t.Bytes.size() / exf::kEntrada, false);
      S_.VuelcaTablas();
    } catch (const std::exception&) {
      // The medium refuses: what is on it is at worst lost space.
    }
  }

 private:
  struct TEstado {
    TDirCache* D;
    size_t Bytes;
    TTramos Tramos;
    size_t Fin, Pista;
    TCallBack Cb;
    bool HayCb;
  };
  struct TTrozo {
    TDirCache* D;
    size_t Ini;
    std::vector<uint8_t> Bytes;
  };
  TSis_ExFAT& S_;
  std::vector<TEstado> Estados_;
  std::vector<TTrozo> Trozos_;
  bool Hecho_ = false;
};
