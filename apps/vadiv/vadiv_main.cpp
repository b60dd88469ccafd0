// The game program; start-up lives in the platform layer.
int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
