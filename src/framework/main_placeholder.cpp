// Ignores its arguments and returns 0 without starting anything.
int main_process(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
