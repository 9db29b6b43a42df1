// The test programs' main: the general edition and the real device layer, handed to
// the core as every program hands them, then the tests.
#include <gtest/gtest.h>

#include "core/edicion.h"
#include "editions/ediciones.h"
#include "hardware/instalacion.h"

int main(int argc, char** argv) {
  UsaEdicion(EdicionImg());
  InstalaDispositivos();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
