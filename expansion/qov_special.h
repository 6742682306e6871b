// Scalar special functions shared by the expansion mathematics and other subsystems.
#pragma once

// 1 when i == j, else 0.
int kronecker(int i, int j);
