// The okra program: everything lives in the libraries; start-up is in framework/main.
int main_process(int argc, char **argv);

int main(int argc, char **argv)
{
    return main_process(argc, argv);
}
