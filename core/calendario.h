#pragma once
// The model's dates (days since 1899-12-30, the time of day as the fraction) to and
// from calendar dates and host times.
#include <ctime>
#include <string>

// "YYYY-MM-DD HH:MM:SS" of a day count (empty for 0), and back from a calendar date.
std::string MomentoATexto(double Momento, char SepFechaHora = ' ');
// The host time of a day count read as local time; false when there is no date.
bool MomentoAHora(double Momento, timespec& T);
double FechaAMomento(int Ano, int Mes, int Dia, int Hora = 0, int Min = 0, int Seg = 0);
