// tests/controls/stiff_design.h: a transfer function of order 10 over a
// numerator of order 9 (s / wc, ascending), stiff at a step of 10 us below
// a few hundred rad/s and at 50 us near 10 rad/s: the companion form does
// not hold it, so it is stepped in the cascade form.
#pragma once

inline constexpr double kNum10[11] = {-0.00758405806477366, 0.24113768623530069, -1.4604087600872346,
                                      0.5969460096013585,   -45.06542543806787,  16.53923568601098,
                                      -96.04800246842225,   -60.192702735539235, -14.521578980237255,
                                      -7.008592008862772,   0.0};
inline constexpr double kDen10[11] = {0.02129660629545143, 0.38966485702096054, 3.5157098309028343,
                                      20.004180501260773,  61.05790450223901,   106.85689704804297,
                                      114.69878115967796,  78.18049017506647,   33.67845267896267,
                                      8.555566310340097,   1.0};
