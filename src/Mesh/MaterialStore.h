// The store that holds every material the library reader commits.
#pragma once

// Frees every material read so far; every pointer that a reader returned
// dangles afterwards. The program never calls it: it is for tests and fuzz
// targets that read many inputs in one process.
void release_read_materials();
