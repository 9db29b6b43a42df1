/*
 * Gives a test its scratch folder, whole-file reads and writes, and process runs with the output
 * captured. Ejecuta and Shell both go through Lanza, which forks, sends the child's two output
 * streams to temporary files, waits for it and reads them back. Existe is a Shell call judged by
 * its exit code alone.
 */
#include "tests/support/apoyo.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace apoyo {

TCarpeta::TCarpeta() {
  std::string plantilla =
      (std::filesystem::temp_directory_path() / "sectorama-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the real path is in plantilla only after this call.
  if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
  Ruta_ = plantilla;
}

TCarpeta::~TCarpeta() {
  std::error_code ec;
  // Read-only files made by tests must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(Ruta_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(Ruta_, ec);
}

void EscribeFichero(const std::string& Ruta, const std::vector<uint8_t>& Datos) {
  std::ofstream f(Ruta, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Datos.data()), std::streamsize(Datos.size()));
  if (!f) throw std::runtime_error("cannot write " + Ruta);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> LeeFichero(const std::string& Ruta) {
  std::ifstream f(Ruta, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

namespace {
std::string LeeTodo(int Fd) {
  std::string r;
  char b[65536];
  ssize_t n;
  while ((n = read(Fd, b, sizeof b)) > 0) r.append(b, size_t(n));
  return r;
}

// With files instead of pipes, a child that writes a lot cannot block while the parent sits in
// waitpid.
TSalidaProceso Lanza(const std::vector<std::string>& Argv) {
  char out[] = "/tmp/sectorama-out-XXXXXX", err[] = "/tmp/sectorama-err-XXXXXX";
  int fo = mkstemp(out), fe = mkstemp(err);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fo, 1);
    dup2(fe, 2);
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    std::vector<char*> a;
    for (auto& s : Argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    // Reached only when execvp fails; 127 is also the shell's code for a command not found.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  TSalidaProceso r;
  // A child killed by signal 9 reports 137.
  r.Codigo = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  // Parent and child share the file offset, which the child's writes left at the end.
  lseek(fo, 0, SEEK_SET);
  lseek(fe, 0, SEEK_SET);
  r.Salida = LeeTodo(fo);
  r.Errores = LeeTodo(fe);
  close(fo);
  close(fe);
  unlink(out);
  unlink(err);
  return r;
}
}  // namespace

TSalidaProceso Ejecuta(const std::vector<std::string>& Args) {
  std::vector<std::string> a{SECTORAMA_CLI};
  a.insert(a.end(), Args.begin(), Args.end());
  return Lanza(a);
}

TSalidaProceso Shell(const std::string& Linea) { return Lanza({"/bin/sh", "-c", Linea}); }

bool Existe(const std::string& Programa) {
  return Shell("command -v " + Programa + " >/dev/null 2>&1").Codigo == 0;
}

std::string Cita(const std::string& S) {
  std::string r = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}
}  // namespace apoyo
