#pragma once
// The commands on images, with their arguments parsed. Each returns the exit code (0,
// or 1 when some entry failed and was reported); errors that end the command are the
// model's exceptions, usage errors EUso.
#include <string>
#include <vector>

// Reading (the image opened read-only).
int Info(const std::string& Img, bool Json);
int Ls(const std::string& Img, const std::vector<std::string>& Specs, bool Recursivo, bool Json);
int Extract(const std::string& Img, const std::vector<std::string>& Specs,
            const std::string& Destino);
int Cat(const std::string& Img, const std::vector<std::string>& Specs);

// Writing.
int Insert(const std::string& Img, const std::string& Spec,
           const std::vector<std::string>& Ficheros, bool Recursivo);
int Rm(const std::string& Img, const std::vector<std::string>& Specs, bool Recursivo);
int Mkdir(const std::string& Img, const std::string& Spec, const std::string& Nombre);
int Rename(const std::string& Img, const std::string& Spec, const std::string& Nuevo);
