G4 P2.5
G04P1 (wait)
