#pragma once
// The rollback journal of an image in a host file: before the first change of a sector
// in a writing action its old bytes are made durable in the journal, so that an action
// cut by a crash, a kill or a failed write is undone at the next opening and the image
// is as it was before the action, byte for byte.
//
// The journal lives beside the image (IMAGE-journal) or, where that folder cannot be
// written, in the user's state folder under the image's device and inode. Its header
// names the image (sector size, sectors, a checksum of the first sector as it was), so
// it is never applied to another one. Records are appended in batches, one per write
// call that changes sectors not yet saved, each batch with its own checksum; a batch
// torn by a crash while it was being appended never reached the image and is ignored.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TImagen;

// The journal's notices go through Registra under one prefix, which the command line
// recognises to print them.
void AvisoDiario(const std::string& Mensaje);
bool EsAvisoDiario(const std::string& Linea);

class TDiario {
 public:
  // Where the journal of host file RutaImagen is looked for, and created in that order.
  static std::vector<std::string> Lugares(const std::string& RutaImagen);
  // Attaches a journal to image Im, found or created at the first of Rutas that works.
  // A hot journal there is rolled back first when Im is writable; a read-only Im reads
  // through it instead (the old bytes win) and nothing is written. A journal that is
  // damaged or belongs to another image is kept, and Im becomes read-only. Each case
  // is told through Registra.
  static void Adjunta(TImagen& Im, std::vector<std::string> Rutas);
  // Writing refuses to go on without a journal (instead of a warning).
  static void Exige(bool Si);

  TDiario(TImagen& Im, std::vector<std::string> Rutas) : Im_(Im), Rutas_(std::move(Rutas)) {}
  TDiario(const TDiario&) = delete;
  TDiario& operator=(const TDiario&) = delete;
  ~TDiario();

  // Called by the image before it changes sectors N..N+C-1: saves the old bytes of those
  // not saved yet in this action, durably.
  void Anota(int64_t N, int32_t C);
  // Sectors written where nothing referenced anything when the action began: no old
  // bytes are kept (unless the action freed them itself, see Libera).
  void Nuevos(int64_t N, int32_t C);
  // Sectors that the action stops referencing: a later write of them as new still
  // keeps their old bytes, which the state before the action references.
  void Libera(int64_t N, int64_t C);
  // A read-only view over a hot journal: the old bytes of the sectors read.
  void Superpone(int64_t N, int32_t C, std::span<uint8_t> B) const;
  // The action ended with the image synced: the journal goes, and its folder is synced.
  void Termina();
  // The action failed: its writes are undone now, and the journal goes (Nada: the image
  // had not changed). Fallido when that fails too: the journal stays for the next opening.
  enum class TDeshecho { Nada, Deshecho, Fallido };
  TDeshecho Deshaz();
  // Whether the action has changed sectors under a journal.
  bool Activo() const { return Fd_ >= 0; }

 private:
  // Sectors in runs: first -> one past the last.
  using TTramos = std::map<int64_t, int64_t>;
  static void Anyade(TTramos& T, int64_t N, int64_t Fin);
  static bool Tiene(const TTramos& T, int64_t N);
  void Crea();
  static bool Restaura(TImagen& Im, std::vector<std::pair<int64_t, std::vector<uint8_t>>>& V);
  void Cierra(bool Borrar);

  TImagen& Im_;
  std::vector<std::string> Rutas_;
  std::string Ruta_;  // the journal now open
  int Fd_ = -1;
  bool SinDiario_ = false;  // none could be created: warned once per action
  uint64_t Fin_ = 0;        // bytes of the journal so far
  TTramos Guardados_;       // old bytes in the journal, or new: not to be saved again
  TTramos Liberados_;       // freed by this action
  // The read-only view: sector -> its old bytes.
  std::map<int64_t, std::vector<uint8_t>> Viejos_;
};
