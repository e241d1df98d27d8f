// The okra program: everything lives in the libraries; start-up is in framework/main.
#include "framework/machine/main.h"

int main(int argc, char **argv)
{
    return main_process(argc, argv);
}
