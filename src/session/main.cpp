// The door's entry point. Everything happens inside the session flow; the
// exits that end the program arrive here as DoorExit.
int main() { return 0; }
