// `sectorama mount`: every file system the edition reads, as a folder any program can
// use. The model is not thread-safe, so FUSE runs single-threaded. Names are those the
// command line extracts under (safe host names); a file opened for writing gathers its
// content in memory and hands it to the file system once, on close or fsync, so the
// image changes in whole steps, each synced to the medium before the call returns.
#define FUSE_USE_VERSION 31
#include "cli/montaje.h"

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>

#include "cli/comun.h"
#include "core/edicion.h"
#include "core/flujo.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/texto.h"
#include "core/transferencia.h"

namespace {

// What the file systems say, as the errno a program understands.
int Errno(const std::string& Mensaje) {
  std::string m = Mensaje;
  std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
  auto hay = [&](const char* s) { return m.find(s) != std::string::npos; };
  if (hay("sólo lectura") || hay("read only") || hay("read-only")) return EROFS;
  if (hay("espacio") || hay("space") || hay("lleno") || hay("full")) return ENOSPC;
  if (hay("existe") || hay("exists")) return EEXIST;
  if (hay("implementado") || hay("implemented")) return ENOTSUP;
  if (hay("nombre") || hay("name")) return EINVAL;
  return EIO;
}

// A day count of the model (local time) as a time_t; 0 when the entry has no date.
time_t Tiempo(double Momento) {
  const std::string t = MomentoATexto(Momento);
  std::tm tm{};
  if (t.empty() || std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                               &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // The local offset from localtime_r, which (unlike mktime) does not look at the
  // time-zone file again for every entry.
  const time_t utc = timegm(&tm);
  time_t r = utc;
  for (int i = 0; i < 2; ++i) {
    std::tm l{};
    if (!localtime_r(&r, &l)) return utc;
    r = utc - l.tm_gmtoff;
  }
  return r;
}

// A file opened through the mount: its content once read, and whether it changed.
struct TAbierto {
  TArchivo* A = nullptr;  // null once the entry went away under the handle
  std::vector<uint8_t> Datos, Original;
  bool Cargado = false;
  bool Sucio = false;
};

class TMontaje {
 public:
  std::unique_ptr<TDisco> Disco;
  // That partition's root at the mount point (numbered as its table numbers it); 0: a
  // folder each, named by those numbers.
  int Particion = 0;
  TOpciones Op;
  bool RW = false;
  time_t Montado = std::time(nullptr);

  // A path of the mount: the folder of partitions (Cima) or an entry.
  struct TNodo {
    bool Cima = false;
    TArchivo* A = nullptr;
  };

  int Resuelve(const char* Ruta, TNodo& N) {
    N = {};
    std::vector<std::string> partes;
    for (const char* p = Ruta; *p;) {
      while (*p == '/') ++p;
      const char* q = p;
      while (*q && *q != '/') ++q;
      if (q > p) partes.emplace_back(p, q);
      p = q;
    }
    size_t i = 0;
    if (Particion) {
      N.A = &Disco->ParticionNumero(Particion)->Root();
    } else if (partes.empty()) {
      N.Cima = true;
      return 0;
    } else {
      const std::string& n = partes[i++];
      int k = 0;
      for (char c : n)
        if (c < '0' || c > '9' || (k = k * 10 + (c - '0')) > 1000000) return -ENOENT;
      TSistema* s = k == 0 || n[0] == '0' ? nullptr : Disco->ParticionNumero(k);
      if (!s || dynamic_cast<TSis_No*>(s)) return -ENOENT;
      N.A = &s->Root();
    }
    for (; i < partes.size(); ++i) {
      if (!N.A->EsDir()) return -ENOTDIR;
      N.A = Hijo(*N.A, partes[i]);
      if (!N.A) return -ENOENT;
    }
    return 0;
  }

  // The children of Dir by host name; the first of several that convert alike wins,
  // as an extraction keeps only one of them.
  const std::unordered_map<std::string, TArchivo*>& Indice(TArchivo& Dir) {
    auto [it, nuevo] = Indices_.try_emplace(&Dir);
    if (nuevo)
      for (auto& h : Dir.Hijos)
        if (h->Tipo() != TTipoArchivo::Otro)
          it->second.try_emplace(ComponenteSeguro(h->NombreWin()), h.get());
    return it->second;
  }
  TArchivo* Hijo(TArchivo& Dir, const std::string& Nombre) {
    const auto& i = Indice(Dir);
    auto it = i.find(Nombre);
    if (it != i.end()) return it->second;
    auto a = Alias_.find({&Dir, Nombre});
    return a == Alias_.end() ? nullptr : a->second;
  }
  // A name a program created that the file system shows otherwise (QDOS names carry
  // their directory's prefix): the program still finds its file under that name.
  void Apoda(TArchivo& Dir, const std::string& Nombre, TArchivo& A) {
    std::erase_if(Alias_, [&](auto& P) { return P.second == &A; });
    if (ComponenteSeguro(A.NombreWin()) != Nombre) Alias_[{&Dir, Nombre}] = &A;
  }

  int64_t Tamano(TArchivo& A) {
    for (auto& [n, h] : Abiertos)
      if (h.A == &A && h.Cargado) return int64_t(h.Datos.size());
    auto it = Tamanos_.find(&A);
    if (it != Tamanos_.end()) return it->second;
    return std::max<int64_t>(A.Sistema().LongContenido(A, Op), 0);
  }

  void Carga(TAbierto& H) {
    if (H.Cargado || !H.A) return;
    TMemoryStream m;
    H.A->Lee(m, Op);
    H.Datos = std::move(m.Data);
    H.Original = H.Datos;
    H.Cargado = true;
    Tamanos_[H.A] = int64_t(H.Datos.size());
  }

  // Writes are gathered by the host-file stream; each call of ours ends with them on
  // the medium (synced), so a crash of the daemon or of the machine loses at most the
  // call it was in.
  void AlFichero() { TAccionEscritura(*Disco).Termina(); }

  // After any change the name indexes and known sizes start again.
  void Olvida() {
    Indices_.clear();
    Tamanos_.clear();
  }

  // Insertion options: a read with the header option gives the header in the content,
  // so the content is stored as it is; otherwise the file system adds its own header.
  TOpciones OpInsercion() const {
    TOpciones o = Op;
    o.TipoCab = Op.ExtraerCab ? TTipoCab::Ninguna : TTipoCab::QL;
    return o;
  }

  // Hands a changed file to its file system: the old entry goes, the new content goes
  // in under the same name. Should the insertion fail, the old content is put back.
  void Entrega(TAbierto& H) {
    if (!H.Sucio || !H.A) return;
    TArchivo* a = H.A;
    TArchivo& dir = *a->Padre;
    const std::string nom = a->Nombre;
    a->Borra();
    TArchivo* nuevo = nullptr;
    try {
      TMemoryStream m(H.Datos);
      nuevo = &dir.EscribeEn(m, nom, OpInsercion());
    } catch (...) {
      try {
        TMemoryStream m(H.Original);
        nuevo = &dir.EscribeEn(m, nom, OpInsercion());
      } catch (...) {
        nuevo = nullptr;
      }
      Reapunta(a, nuevo);
      H.Sucio = false;
      throw;
    }
    Reapunta(a, nuevo);
    H.Original = H.Datos;
    H.Sucio = false;
  }

  // Open handles on an entry that was replaced (or is gone: null) follow it.
  void Reapunta(TArchivo* Viejo, TArchivo* Nuevo) {
    for (auto& [n, h] : Abiertos)
      if (h.A == Viejo) h.A = Nuevo;
    for (auto it = Alias_.begin(); it != Alias_.end();) {
      if (it->first.first == Viejo) {  // a directory that went away takes its names along
        it = Alias_.erase(it);
        continue;
      }
      if (it->second == Viejo) it->second = Nuevo;
      it = it->second ? std::next(it) : Alias_.erase(it);
    }
    Olvida();
  }

  std::map<uint64_t, TAbierto> Abiertos;
  uint64_t Siguiente = 1;
  // The kernel opens files without asking us (read-only mounts): reads come by path
  // and are served from the contents read last.
  bool SinOpen = false;

  const std::vector<uint8_t>& Contenido(TArchivo& A) {
    for (auto& [a, d] : Recientes_)
      if (a == &A) return d;
    TMemoryStream m;
    A.Lee(m, Op);
    Tamanos_[&A] = int64_t(m.Data.size());
    EnRecientes_ += m.Data.size();
    Recientes_.emplace_back(&A, std::move(m.Data));
    while (Recientes_.size() > 1 && (EnRecientes_ > kRecientes || Recientes_.size() > 64)) {
      EnRecientes_ -= Recientes_.front().second.size();
      Recientes_.pop_front();
    }
    return Recientes_.back().second;
  }

 private:
  std::unordered_map<const TArchivo*, std::unordered_map<std::string, TArchivo*>> Indices_;
  std::unordered_map<const TArchivo*, int64_t> Tamanos_;
  std::map<std::pair<const TArchivo*, std::string>, TArchivo*> Alias_;
  static constexpr size_t kRecientes = 256 << 20;
  std::deque<std::pair<const TArchivo*, std::vector<uint8_t>>> Recientes_;
  size_t EnRecientes_ = 0;
};

TMontaje& M() { return *static_cast<TMontaje*>(fuse_get_context()->private_data); }

// Runs F, turning a model error into its errno and telling it on standard error.
template <class F>
int Protegido(const char* Ruta, F&& Hacer) {
  try {
    return Hacer();
  } catch (const EModelo& e) {
    std::cerr << "sectorama: " << Ruta << ": " << e.what() << "\n";
    return -Errno(e.what());
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  } catch (const std::exception& e) {
    std::cerr << "sectorama: " << Ruta << ": " << e.what() << "\n";
    return -EIO;
  }
}

// A change to the medium: refused on a read-only mount, flushed when done.
template <class F>
int Cambio(const char* Ruta, F&& Hacer) {
  if (!M().RW) return -EROFS;
  return Protegido(Ruta, [&] {
    struct TAlFinal {
      ~TAlFinal() { M().Olvida(); }
    } olvida;
    // The whole call is one action: a failure in it undoes what it wrote.
    TAccionEscritura accion(*M().Disco);
    const int r = Hacer();
    accion.Termina();
    return r;
  });
}

void Atributos(TMontaje& Mo, TArchivo* A, struct stat* St) {
  std::memset(St, 0, sizeof *St);
  St->st_uid = getuid();
  St->st_gid = getgid();
  St->st_mtime = St->st_ctime = St->st_atime = Mo.Montado;
  const mode_t w = Mo.RW ? 0200 : 0;
  if (!A || A->EsDir()) {
    St->st_mode = S_IFDIR | 0555 | w;
    St->st_nlink = 2;
  } else {
    St->st_mode = S_IFREG | 0444 | w;
    St->st_nlink = 1;
    St->st_size = Mo.Tamano(*A);
    St->st_blocks = (St->st_size + 511) / 512;
  }
  if (A && A->Padre)
    if (time_t t = Tiempo(A->Momento)) St->st_mtime = St->st_ctime = St->st_atime = t;
}

int Getattr(const char* Ruta, struct stat* St, struct fuse_file_info*) {
  return Protegido(Ruta, [&] {
    TMontaje::TNodo n;
    if (int r = M().Resuelve(Ruta, n)) return r;
    Atributos(M(), n.A, St);
    return 0;
  });
}

int Readdir(const char* Ruta, void* Buf, fuse_fill_dir_t Llena, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags Flags) {
  // With the attributes in the listing the kernel needs no lookup per entry afterwards.
  const auto mas = Flags & FUSE_READDIR_PLUS ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0);
  return Protegido(Ruta, [&] {
    TMontaje::TNodo n;
    if (int r = M().Resuelve(Ruta, n)) return r;
    Llena(Buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    Llena(Buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    if (n.Cima) {
      // A folder per partition whose file system is read; an unknown one has no content.
      for (size_t i = 0; i < M().Disco->Particiones.size(); ++i)
        if (!dynamic_cast<TSis_No*>(M().Disco->Particiones[i].get()))
          Llena(Buf, std::to_string(M().Disco->NumeroDe(i)).c_str(), nullptr, 0,
                fuse_fill_dir_flags(0));
      return 0;
    }
    if (!n.A->EsDir()) return -ENOTDIR;
    const auto& ind = M().Indice(*n.A);
    for (auto& h : n.A->Hijos) {
      if (h->Tipo() == TTipoArchivo::Otro) continue;
      const std::string nom = ComponenteSeguro(h->NombreWin());
      auto it = ind.find(nom);
      if (it == ind.end() || it->second != h.get()) continue;  // a name taken by another
      struct stat st;
      Atributos(M(), h.get(), &st);
      if (Llena(Buf, nom.c_str(), &st, 0, mas)) break;
    }
    return 0;
  });
}

// The parent folder of Ruta and the last name in it.
int Padre(const char* Ruta, TArchivo*& Dir, std::string& Nombre) {
  std::string r = Ruta;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  const size_t b = r.find_last_of('/');
  Nombre = r.substr(b + 1);
  TMontaje::TNodo n;
  if (int e = M().Resuelve(r.substr(0, b + 1).c_str(), n)) return e;
  if (n.Cima) return -EPERM;  // the folder of partitions holds nothing else
  if (!n.A->EsDir()) return -ENOTDIR;
  Dir = n.A;
  return 0;
}

uint64_t NuevoAbierto(TArchivo* A) {
  const uint64_t k = M().Siguiente++;
  M().Abiertos[k].A = A;
  return k;
}

int Open(const char* Ruta, struct fuse_file_info* Fi) {
  return Protegido(Ruta, [&] {
    TMontaje::TNodo n;
    if (int r = M().Resuelve(Ruta, n)) return r;
    if (n.Cima || n.A->EsDir()) return -EISDIR;
    const bool escribe = (Fi->flags & O_ACCMODE) != O_RDONLY;
    if (escribe && !M().RW) return -EROFS;
    if (M().SinOpen) return -ENOSYS;  // from now on the kernel opens by itself
    Fi->fh = NuevoAbierto(n.A);
    if (Fi->flags & O_TRUNC && escribe) {
      TAbierto& h = M().Abiertos[Fi->fh];
      M().Carga(h);
      h.Datos.clear();
      h.Sucio = true;
    }
    Fi->keep_cache = !M().RW;
    return 0;
  });
}

int Read(const char* Ruta, char* Buf, size_t N, off_t Pos, struct fuse_file_info* Fi) {
  return Protegido(Ruta, [&] {
    const std::vector<uint8_t>* d;
    auto it = M().Abiertos.find(Fi ? Fi->fh : 0);
    if (it != M().Abiertos.end()) {
      M().Carga(it->second);
      d = &it->second.Datos;
    } else {
      TMontaje::TNodo n;
      if (int r = M().Resuelve(Ruta, n)) return r;
      if (n.Cima || n.A->EsDir()) return -EISDIR;
      d = &M().Contenido(*n.A);
    }
    if (Pos < 0 || uint64_t(Pos) >= d->size()) return 0;
    const size_t n = std::min(N, d->size() - size_t(Pos));
    std::memcpy(Buf, d->data() + Pos, n);
    return int(n);
  });
}

int Write(const char* Ruta, const char* Buf, size_t N, off_t Pos, struct fuse_file_info* Fi) {
  if (!M().RW) return -EROFS;
  return Protegido(Ruta, [&] {
    auto it = M().Abiertos.find(Fi->fh);
    if (it == M().Abiertos.end()) return -EBADF;
    TAbierto& h = it->second;
    if (!h.A) return -ENOENT;
    M().Carga(h);
    if (Pos < 0) return -EINVAL;
    if (h.Datos.size() < size_t(Pos) + N) h.Datos.resize(size_t(Pos) + N);
    std::memcpy(h.Datos.data() + Pos, Buf, N);
    h.Sucio = true;
    return int(N);
  });
}

int Entrega(const char* Ruta, struct fuse_file_info* Fi, bool Cierra) {
  auto it = M().Abiertos.find(Fi->fh);
  if (it == M().Abiertos.end()) return Cierra ? 0 : -EBADF;
  int r = 0;
  if (it->second.Sucio)
    r = Cambio(Ruta, [&] {
      M().Entrega(it->second);
      return 0;
    });
  if (Cierra) M().Abiertos.erase(it);
  return r;
}
int Flush(const char* Ruta, struct fuse_file_info* Fi) { return Entrega(Ruta, Fi, false); }
int Fsync(const char* Ruta, int, struct fuse_file_info* Fi) { return Entrega(Ruta, Fi, false); }
int Release(const char* Ruta, struct fuse_file_info* Fi) { return Entrega(Ruta, Fi, true); }

int Create(const char* Ruta, mode_t, struct fuse_file_info* Fi) {
  return Cambio(Ruta, [&] {
    TArchivo* dir;
    std::string nom;
    if (int r = Padre(Ruta, dir, nom)) return r;
    if (M().Hijo(*dir, nom)) return -EEXIST;
    TMemoryStream vacio;
    TArchivo& a = dir->EscribeEn(vacio, dir->Sistema().NombreDeWin(nom), M().OpInsercion());
    M().Apoda(*dir, nom, a);
    Fi->fh = NuevoAbierto(&a);
    TAbierto& h = M().Abiertos[Fi->fh];
    h.Cargado = true;
    return 0;
  });
}

int Truncate(const char* Ruta, off_t N, struct fuse_file_info* Fi) {
  if (!M().RW) return -EROFS;
  if (N < 0) return -EINVAL;
  return Protegido(Ruta, [&] {
    if (Fi) {
      auto it = M().Abiertos.find(Fi->fh);
      if (it == M().Abiertos.end()) return -EBADF;
      M().Carga(it->second);
      it->second.Datos.resize(size_t(N));
      it->second.Sucio = true;
      return 0;
    }
    TMontaje::TNodo n;
    if (int r = M().Resuelve(Ruta, n)) return r;
    if (n.Cima || n.A->EsDir()) return -EISDIR;
    TAbierto h;
    h.A = n.A;
    M().Carga(h);
    h.Datos.resize(size_t(N));
    h.Sucio = h.Datos != h.Original;
    return Cambio(Ruta, [&] {
      M().Entrega(h);
      return 0;
    });
  });
}

int Borra(const char* Ruta, bool Dir) {
  return Cambio(Ruta, [&] {
    TMontaje::TNodo n;
    if (int r = M().Resuelve(Ruta, n)) return r;
    if (n.Cima || !n.A->Padre) return -EBUSY;
    if (n.A->EsDir() != Dir) return Dir ? -ENOTDIR : -EISDIR;
    if (Dir && !n.A->Hijos.empty()) return -ENOTEMPTY;
    TArchivo* a = n.A;
    a->Borra();
    M().Reapunta(a, nullptr);
    return 0;
  });
}
int Unlink(const char* Ruta) { return Borra(Ruta, false); }
int Rmdir(const char* Ruta) { return Borra(Ruta, true); }

int Mkdir(const char* Ruta, mode_t) {
  return Cambio(Ruta, [&] {
    TArchivo* dir;
    std::string nom;
    if (int r = Padre(Ruta, dir, nom)) return r;
    if (M().Hijo(*dir, nom)) return -EEXIST;
    M().Apoda(*dir, nom, dir->CreaDir(dir->Sistema().NombreDeWin(nom)));
    return 0;
  });
}

int Rename(const char* De, const char* A, unsigned int Flags) {
  if (Flags & ~unsigned(RENAME_NOREPLACE)) return -EINVAL;
  return Cambio(De, [&] {
    TMontaje::TNodo n;
    if (int r = M().Resuelve(De, n)) return r;
    if (n.Cima || !n.A->Padre) return -EBUSY;
    TArchivo* dir;
    std::string nom;
    if (int r = Padre(A, dir, nom)) return r;
    TArchivo* a = n.A;
    if (&dir->Sistema() != &a->Sistema()) return -EXDEV;
    if (TArchivo* ya = M().Hijo(*dir, nom)) {
      if (ya == a) return 0;
      if (Flags & RENAME_NOREPLACE) return -EEXIST;
      if (ya->EsDir() != a->EsDir()) return a->EsDir() ? -ENOTDIR : -EISDIR;
      if (ya->EsDir() && !ya->Hijos.empty()) return -ENOTEMPTY;
      ya->Borra();
      M().Reapunta(ya, nullptr);
    }
    if (a->Padre != dir) a->Mueve(*dir);
    if (ComponenteSeguro(a->NombreWin()) != nom) {
      const std::string viejo = a->Nombre;
      try {
        a->SetNombreWin(nom);
        a->Actualiza();
      } catch (...) {
        a->Nombre = viejo;
        throw;
      }
    }
    M().Apoda(*dir, nom, *a);
    return 0;
  });
}

// The model keeps its own dates and attributes: these succeed without a change, so
// that cp -p, touch and editors do not fail.
int Utimens(const char*, const struct timespec[2], struct fuse_file_info*) { return 0; }
int Chmod(const char*, mode_t, struct fuse_file_info*) { return 0; }
int Chown(const char*, uid_t, gid_t, struct fuse_file_info*) { return 0; }

int Statfs(const char* Ruta, struct statvfs* S) {
  return Protegido(Ruta, [&] {
    std::memset(S, 0, sizeof *S);
    S->f_bsize = S->f_frsize = 512;
    S->f_namemax = 255;
    uint64_t total = 0, libre = 0;
    for (size_t i = 0; i < M().Disco->Particiones.size(); ++i) {
      if (M().Particion && M().Disco->NumeroDe(i) != M().Particion) continue;
      uint64_t t, l;
      if (M().Disco->Particiones[i]->Espacio(t, l)) total += t, libre += l;
    }
    S->f_blocks = total / 512;
    S->f_bfree = S->f_bavail = libre / 512;
    return 0;
  });
}

void* Init(struct fuse_conn_info* Con, struct fuse_config* Cfg) {
  TMontaje& m = M();
  // Two requests fewer per file read, where the kernel can do without open and release.
  m.SinOpen = !m.RW && (Con->capable & FUSE_CAP_NO_OPEN_SUPPORT);
  // A read-only mount is a snapshot: the kernel may keep what it has read.
  Cfg->kernel_cache = !m.RW;
  if (!m.RW) Cfg->entry_timeout = Cfg->attr_timeout = 3600;
  return &m;
}

void Destroy(void* P) {
  auto* m = static_cast<TMontaje*>(P);
  for (auto& [k, h] : m->Abiertos) try {
      TAccionEscritura accion(*m->Disco);  // each file whole or not at all
      m->Entrega(h);
      accion.Termina();
    } catch (const std::exception& e) {
      std::cerr << "sectorama: " << e.what() << "\n";
    }
  try {
    m->AlFichero();
  } catch (const std::exception& e) {
    std::cerr << "sectorama: " << e.what() << "\n";
  }
  m->Disco.reset();
}

}  // namespace

int Monta(const std::vector<std::string>& Args, const TOpciones& Op) {
  std::vector<std::string> pos;
  bool rw = false, primerPlano = false, depura = false;
  for (auto& a : Args) {
    if (a == "--rw")
      rw = true;
    else if (a == "-f")
      primerPlano = true;
    else if (a == "-d")
      depura = primerPlano = true;  // FUSE's own trace of every request
    else if (!a.empty() && a[0] == '-') {
      std::cerr << "sectorama: mount: unknown option '" << a << "'\n";
      return 2;
    } else
      pos.push_back(a);
  }
  if (pos.size() != 2) {
    std::cerr << "sectorama: mount takes IMAGE[:N] MOUNTPOINT [--rw] [-f]\n";
    return 2;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    std::cerr << "sectorama: FUSE is not available here (/dev/fuse: " << std::strerror(errno)
              << ")\n";
    return 1;
  }
  static TMontaje m;  // lives until the file system is unmounted
  m.Op = Op;
  m.RW = rw;
  std::string img;
  try {
    const TImagenParticion ip = LeeImagenParticion(pos[0]);
    img = ip.Imagen;
    m.Particion = ip.Particion;
  } catch (const EUso& e) {
    std::cerr << "sectorama: mount: " << e.what() << "\n";
    return 2;
  }
  try {
    if (rw) {
      m.Disco = AbreImagenExplicada(img);
      if (!m.Disco->Hard->RW()) throw EModelo(T("Este sistema es de sólo lectura."));
    } else {
      auto st = TFileStream::Abre(img, TModoFichero::LecturaCompartida);
      if (!st) throw EImagen(T("No se puede abrir el fichero") + ": " + img);
      m.Disco = AbreFlujo(std::move(st), false);
    }
  } catch (const std::exception& e) {
    std::cerr << "sectorama: " << e.what() << "\n";
    return 1;
  }
  if (m.Particion && !m.Disco->ParticionNumero(m.Particion)) {
    std::cerr << "sectorama: no partition " << m.Particion << " (" << Particiones(*m.Disco)
              << ")\n";
    return 1;
  }
  struct fuse_operations ops {};
  ops.init = Init;
  ops.destroy = Destroy;
  ops.getattr = Getattr;
  ops.readdir = Readdir;
  ops.open = Open;
  ops.read = Read;
  ops.statfs = Statfs;
  ops.release = Release;
  if (rw) {
    ops.write = Write;
    ops.flush = Flush;
    ops.fsync = Fsync;
    ops.create = Create;
    ops.truncate = Truncate;
    ops.unlink = Unlink;
    ops.rmdir = Rmdir;
    ops.mkdir = Mkdir;
    ops.rename = Rename;
    ops.utimens = Utimens;
    ops.chmod = Chmod;
    ops.chown = Chown;
  }
  std::vector<std::string> a = {
      "sectorama", pos[1], "-s", "-o",
      std::string("fsname=sectorama,subtype=sectorama") + (rw ? "" : ",ro")};
  if (primerPlano) a.push_back("-f");
  if (depura) a.push_back("-d");
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  return fuse_main(int(argv.size() - 1), argv.data(), &ops, &m) == 0 ? 0 : 1;
}
