// The program of a layer's link check: it links every object of one layer
// with only the layers below it, so that it fails to link when the layer
// calls a layer above it or beside it.
int main() { return 0; }
